// New-window requests: what the JSON yields, which address a request names, and the reply written
// across real processes into a requester role's block.

#include "webhost/marshal/web_new_window_marshal_data.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_process.h"
#include "webhost/marshal/testing/reply_requester.h"

namespace {

TEST(CWebNewWindowMarshalDataTest, ParseTakesIntegersInRangeAndBase64Addresses) {
  const struct {
    const wchar_t* text;
    const wchar_t* url;
    DWORD data, size, event, processId;
    const wchar_t* eventName;
  } cases[] = {
      // "http://a.test/x" in Base64.
      {L"{\"url\":\"aHR0cDovL2EudGVzdC94\",\"data\":4096,\"size\":540,\"event\":12,\"processid\":77,"
       L"\"event_name\":\"ev\"}",
       L"http://a.test/x", 4096, 540, 12, 77, L"ev"},
      {L"{\"data\":2147483647,\"size\":2147483648,\"processid\":-1,\"event\":5.0}", L"", 2147483647, 0, 0, 0, L""},
      {L"{\"data\":\"4096\",\"size\":1e3,\"processid\":true,\"event_name\":7}", L"", 0, 0, 0, 0, L""},
      {L"{\"url\":\"not base64!\",\"data\":1,\"size\":2}", L"", 1, 2, 0, 0, L""},
      {L"{\"url\":\"aHR0cDovL2EudGVzdC94=\"}", L"", 0, 0, 0, 0, L""},
      {L"{\"url\":7}", L"", 0, 0, 0, 0, L""},
      {L"[{\"data\":1,\"size\":2}]", L"", 0, 0, 0, 0, L""},
      {L"http://plain.test/", L"", 0, 0, 0, 0, L""},
      {L"{\"data\":1,\"size\":2", L"", 0, 0, 0, 0, L""},
      {L"", L"", 0, 0, 0, 0, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text);
    const CWebNewWindowMarshalData request(c.text);
    EXPECT_EQ(request.GetUrl(), CString(c.url));
    EXPECT_EQ(request.GetData(), c.data);
    EXPECT_EQ(request.GetSize(), c.size);
    EXPECT_EQ(request.GetEvent(), c.event);
    EXPECT_EQ(request.GetProcessId(), c.processId);
    EXPECT_EQ(request.GetEventName(), CString(c.eventName));
  }
}

TEST(CWebNewWindowMarshalDataTest, AnAddressComesFromARequestOnlyWithDataAndSize) {
  const struct {
    const wchar_t* text;
    const wchar_t* url;
  } cases[] = {
      {L"{\"url\":\"aHR0cDovL2EudGVzdC94\",\"data\":1,\"size\":540}", L"http://a.test/x"},
      {L"{\"url\":\"aHR0cDovL2EudGVzdC94\",\"data\":0,\"size\":540}",
       L"{\"url\":\"aHR0cDovL2EudGVzdC94\",\"data\":0,\"size\":540}"},
      {L"{\"url\":\"aHR0cDovL2EudGVzdC94\",\"data\":1}", L"{\"url\":\"aHR0cDovL2EudGVzdC94\",\"data\":1}"},
      {L"{\"url\":\"%%%\",\"data\":1,\"size\":540}", L""},
      {L"http://plain.test/?a=1", L"http://plain.test/?a=1"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text);
    EXPECT_EQ(GetUrlFromRequest(c.text), CString(c.url));
  }
}

// Whom a reply names as the requester (and this process answers).
enum class Pid { kRequester, kSelf, kNone };

TEST(CWebNewWindowMarshalDataTest, ReplyWritesOnlyIntoARequestersFullBlockAndSignalsIt) {
  using namespace tavtest;
  const DWORD probeLength = sizeof(kProbeReply);
  const struct {
    const char* name;
    const wchar_t* layout;
    const wchar_t* handle;
    Pid pid;
    bool zeroData;
    DWORD size;
    DWORD length;
    int result;
    bool signalled;
    bool fields;  // offsets 532/536 name a readable copy of the reply
  } cases[] = {
      {"a full block gets the reply", L"normal", L"event", Pid::kRequester, false, kReplyBlockMinSize, probeLength, 0,
       true, true},
      {"the read is capped, the reply still written", L"normal", L"event", Pid::kRequester, false, 0x7FFFFFFF,
       probeLength, 0, true, true},
      {"size 8 finds the event and writes nothing", L"tail8", L"event", Pid::kRequester, false, 8, probeLength, 0,
       true, false},
      {"a block under 540 bytes stays untouched", L"normal", L"event", Pid::kRequester, false, kReplyBlockMinSize - 1,
       probeLength, 0, true, false},
      {"no reply bytes: the event only", L"normal", L"event", Pid::kRequester, false, kReplyBlockMinSize, 0, 0, true,
       false},
      {"a block that cannot take the fields: the copy is taken back", L"readonly", L"event", Pid::kRequester, false,
       kReplyBlockMinSize, probeLength, 0, true, false},
      {"data 0", L"normal", L"event", Pid::kRequester, true, kReplyBlockMinSize, probeLength, 1, false, false},
      {"this process as the requester", L"normal", L"event", Pid::kSelf, false, kReplyBlockMinSize, probeLength, 1,
       false, false},
      {"no such process", L"normal", L"event", Pid::kNone, false, kReplyBlockMinSize, probeLength, 1, false, false},
      {"no handle at offset 4", L"normal", L"bogus", Pid::kRequester, false, kReplyBlockMinSize, probeLength, 1, false,
       false},
      {"a handle that is no event", L"normal", L"mapping", Pid::kRequester, false, kReplyBlockMinSize, probeLength, 1,
       false, false},
      {"size 3 cannot hold the handle", L"normal", L"event", Pid::kRequester, false, 3, probeLength, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int result = -1;
    const ReplyExchange seen = RunRequester(
        c.layout, c.handle,
        [&](DWORD pid, DWORD data) {
          const DWORD target = c.pid == Pid::kRequester ? pid : c.pid == Pid::kSelf ? ::GetCurrentProcessId() : 0xFFFFFFF0;
          CWebNewWindowMarshalData::SetRequester(target);
          return CWebNewWindowMarshalData::Reply(target, c.zeroData ? 0 : data, c.size, kProbeReply, c.length);
        },
        &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(seen.signalled != 0, c.signalled);
    EXPECT_EQ(seen.fieldsChanged != 0, c.fields);
    EXPECT_EQ(seen.outsideFieldsChanged, 0) << "nothing but offsets 532 and 536 is written";
    if (c.fields) {
      EXPECT_EQ(seen.replyLength, probeLength);
      EXPECT_STREQ(seen.replyText, kProbeReply);
    }
    EXPECT_EQ(seen.leakedRegions, 0u) << "a reply the block does not name is not left in the requester";
  }
  CWebNewWindowMarshalData::SetRequester(0);
}

// A main program that only has to exist while a request names someone else; ended by the test.
TAV_TEST_ROLE(idle_main_program) {
  ::Sleep(60000);
  return 0;
}

TEST(CWebNewWindowMarshalDataTest, ARequestNamingAnotherProcessThanTheMainProgramChangesNothingInIt) {
  using namespace tavtest;
  // Whom this process answers while a request names a process of the machine that did not start it.
  const struct {
    const char* name;
    bool setNobody;  // else a process of its own, which is not the process named
  } cases[] = {
      {"no main program known", true},
      {"another process is the main program", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CWebNewWindowMarshalData::SetRequester(0);
    CChildProcess mainProgram;
    if (!c.setNobody) {
      ASSERT_TRUE(mainProgram.StartRole(L"idle_main_program", {}));
      ASSERT_TRUE(CWebNewWindowMarshalData::SetRequester(mainProgram.Pid()));
    }
    int result = -1;
    const ReplyExchange seen = RunRequester(
        L"normal", L"event",
        [&](DWORD pid, DWORD data) {
          return CWebNewWindowMarshalData::Reply(pid, data, kReplyBlockMinSize, kProbeReply, sizeof(kProbeReply));
        },
        &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen.signalled, 0) << "an event of a stranger was set";
    EXPECT_EQ(seen.fieldsChanged + seen.outsideFieldsChanged, 0) << "a stranger's memory was written";
    EXPECT_EQ(seen.leakedRegions, 0u) << "memory was left in a stranger";
    CWebNewWindowMarshalData::SetRequester(0);
  }
}

}  // namespace
