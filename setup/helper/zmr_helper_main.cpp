// ZmrHelper: the installer's setup helper. One job per run, chosen by a switch, without a window.

#include <windows.h>

#include <ctime>

#include "core/machineid/machine_id.h"
#include "core/service_hosts/web_hosts.h"
#include "setup/helper/close_instances.h"
#include "setup/helper/helper_switches.h"
#include "setup/helper/launch_main_program.h"
#include "setup/helper/send_http_get.h"

namespace {

class CSystemHelperActions : public IHelperActions {
 public:
  void CloseRunningInstances() override { ::CloseRunningInstances(); }
  void LaunchMainProgram() override { ::LaunchMainProgram(); }
  bool GetMidAndM2(CString& mid, CString& m2) override { return ::GetMidAndM2(mid, m2); }
  __int64 CurrentTime() override { return _time64(nullptr); }
  CString StatHost() override { return GetWebServiceHost(kStatServiceHost); }
  void SendHttpGet(const CString& url) override { ::SendHttpGet(url); }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR arguments, int) {
  try {
    CSystemHelperActions actions;
    return RunHelper(arguments, GetCommandLineW(), actions);
  } catch (...) {
    // Every failure is silent; a run that could not finish did nothing more.
    return kExitDone;
  }
}
