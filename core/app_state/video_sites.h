#pragma once

// The known video portals, shared by the main program (which injects the skin's scripts into their
// pages) and the web host (which gives their pages the page bridge). Header only: no code of the
// main program comes with it.

// A known video portal: the skin archive's entries <key>.css and <key>.js are injected into its
// pages. Domains are matched as substrings in row order, so a more specific text comes first.
struct VideoSite {
  const wchar_t* key;
  const wchar_t* domain;
};

// Short domains carry their "www." so that they do not match inside other host names.
inline constexpr VideoSite kVideoSites[] = {
    {L"Tzo", L"reelcast.com/show/"},
    {L"Tzo", L"video.reelcast.com"},
    {L"iqiyi", L"iqiyi.com"},
    {L"qq", L"v.qq.com"},
    {L"youku", L"youku.com"},
    {L"tudou", L"tudou.com"},
    {L"mangguo", L"mgtv.com"},
    {L"sohu", L"tv.sohu.com"},
    {L"pptv", L"v.pptv.com"},
    {L"leshi", L"www.le.com"},
    {L"ku6", L"v.ku6.com"},
    {L"56", L"www.56.com"},
    {L"cztv", L"cztv.com"},
    {L"xunlei", L"kankan.com"},
    {L"baomihua", L"video.baomihua.com"},
    {L"boosj", L"boosj.com"},
    {L"wasu", L"wasu.cn"},
    {L"cctv", L"news.cctv.com"},
    {L"cctv", L"cntv.cn"},
    {L"cctv", L"cctv.com"},
    {L"ifeng", L"v.ifeng.com"},
    {L"bilibili", L"bilibili.com"},
    {L"fengxing", L"www.fun.tv"},
};
static_assert(sizeof(kVideoSites) / sizeof(kVideoSites[0]) == 23, "one row per known portal");

