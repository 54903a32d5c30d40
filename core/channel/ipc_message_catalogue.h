#pragma once

// The channel's vocabulary: every message a process of this system sends or handles, with its
// parameters in order. This list is the only place a message name or parameter list is written;
// ipc_messages.h turns each row into the message class that both programs use.
//
// IPC_MESSAGE(Area, Name, Direction, (type, member)...) names the message IPC_<Area>_<Name>.
// Direction ToPage: from the main program to a page process (IPC_View_* carry the view id first).
// Direction ToMain: from a page process to the main program. Members named paramN are parameters
// whose meaning is the receiver's business (N is the parameter's index); the "number" and "text"
// parameters that the main program reads by index are C_LONG and C_CString here.

// clang-format off
#define TAV_IPC_MESSAGE_CATALOGUE(IPC_MESSAGE)                                                                   \
  /* Main program -> a page process as a whole. */                                                              \
  IPC_MESSAGE(Process, CreateView, ToPage, (C_DWORD, viewId), (C_HWND, parent), (C_int, x), (C_int, y),         \
              (C_int, width), (C_int, height), (C_CString, viewContext))                                        \
  IPC_MESSAGE(Process, SetCookie, ToPage, (C_LPCTSTR, contextName), (C_LPCTSTR, url), (C_LPCTSTR, cookieLine))  \
  IPC_MESSAGE(Process, GetCookie, ToPage, (C_LPCTSTR, contextName), (C_LPCTSTR, param1), (C_BOOL, param2))      \
  IPC_MESSAGE(Process, VisitLink, ToPage, (C_LPCTSTR, contextName), (C_LPCTSTR, param1))                        \
  IPC_MESSAGE(Process, FlashPluginReady, ToPage, (C_LPCTSTR, pluginPath))                                       \
  IPC_MESSAGE(Process, AppGameDownloadBegin, ToPage, (C_LPCTSTR, param0), (C_int, param1), (C_int, param2),     \
              (C_int, param3), (C_LPCTSTR, param4))                                                             \
  IPC_MESSAGE(Process, AppGameDownloadEnd, ToPage, (C_LPCTSTR, param0), (C_int, param1), (C_int, param2),       \
              (C_int, param3), (C_LPCTSTR, param4))                                                             \
  IPC_MESSAGE(Process, AppGameDownloadProgress, ToPage, (C_LPCTSTR, param0), (C_int, param1), (C_int, param2),  \
              (C_int, param3), (C_LPCTSTR, param4))                                                             \
  IPC_MESSAGE(Loginenrol, OnChangeLoginState, ToPage, (C_BOOL, loggedIn), (C_CString, userInfo),                \
              (C_BOOL, param2))                                                                                 \
  /* Main program -> one view of a page process. */                                                             \
  IPC_MESSAGE(View, Navigate, ToPage, (C_DWORD, viewId), (C_CString, url), (C_BOOL, param2))                    \
  IPC_MESSAGE(View, Show, ToPage, (C_DWORD, viewId), (C_BOOL, show))                                            \
  IPC_MESSAGE(View, Close, ToPage, (C_DWORD, viewId))                                                           \
  IPC_MESSAGE(View, ChangeSize, ToPage, (C_DWORD, viewId), (C_int, x), (C_int, y), (C_int, width),              \
              (C_int, height))                                                                                  \
  IPC_MESSAGE(View, ExecScript, ToPage, (C_DWORD, viewId), (C_CString, script), (C_int, param2))                \
  IPC_MESSAGE(View, ExecScriptWhenDocumentReady, ToPage, (C_DWORD, viewId), (C_CString, script),                \
              (C_int, param2))                                                                                  \
  IPC_MESSAGE(View, Refresh, ToPage, (C_DWORD, viewId))                                                         \
  IPC_MESSAGE(View, Restart, ToPage, (C_DWORD, viewId))                                                         \
  IPC_MESSAGE(View, Back, ToPage, (C_DWORD, viewId))                                                            \
  IPC_MESSAGE(View, Forward, ToPage, (C_DWORD, viewId))                                                         \
  IPC_MESSAGE(View, ShowDevTools, ToPage, (C_DWORD, viewId), (C_HWND, window), (C_int, x), (C_int, y),          \
              (C_int, width), (C_int, height))                                                                  \
  IPC_MESSAGE(View, CloseDevTools, ToPage, (C_DWORD, viewId))                                                   \
  IPC_MESSAGE(View, CaptureScreen, ToPage, (C_DWORD, viewId))                                                   \
  IPC_MESSAGE(View, Pause, ToPage, (C_DWORD, viewId), (C_BOOL, pause))                                          \
  IPC_MESSAGE(View, Zoom, ToPage, (C_DWORD, viewId), (C_int, param1))                                           \
  IPC_MESSAGE(View, NavigateFlashGame, ToPage, (C_DWORD, viewId), (C_CString, folder), (C_CString, name))       \
  IPC_MESSAGE(View, NavigateGameArena, ToPage, (C_DWORD, viewId), (C_CString, url), (C_CString, param2),        \
              (C_CString, param3), (C_CString, param4))                                                         \
  IPC_MESSAGE(View, SetLANGameState, ToPage, (C_DWORD, viewId), (C_CString, state))                             \
  IPC_MESSAGE(View, OnLoginEnd, ToPage, (C_DWORD, viewId), (C_CString, param1), (C_CString, param2))            \
  IPC_MESSAGE(View, Closing, ToPage, (C_DWORD, viewId), (C_int, param1))                                        \
  IPC_MESSAGE(View, Active, ToPage, (C_DWORD, viewId), (C_int, param1), (C_BOOL, param2))                       \
  IPC_MESSAGE(View, Move, ToPage, (C_DWORD, viewId), (C_int, param1), (C_int, param2), (C_int, param3),         \
              (C_int, param4))                                                                                  \
  IPC_MESSAGE(View, AutoRefresh, ToPage, (C_DWORD, viewId), (C_int, param1))                                    \
  IPC_MESSAGE(View, Mute, ToPage, (C_DWORD, viewId), (C_BOOL, param1))                                          \
  IPC_MESSAGE(View, ChangeSpeed, ToPage, (C_DWORD, viewId), (C_double, param1))                                 \
  /* A page process -> the main program. */                                                                     \
  IPC_MESSAGE(ProcessHost, OnInitReady, ToMain, (C_DWORD, hostId), (C_HWND, channelWindow), (C_int, param2),    \
              (C_int, param3))                                                                                  \
  IPC_MESSAGE(ViewHost, OnInitViewReady, ToMain, (C_DWORD, viewId), (C_HWND, browserWindow))                    \
  IPC_MESSAGE(ViewHost, OnDocumentComplete, ToMain, (C_DWORD, viewId), (C_LPDISPATCH, param1), (C_LPCTSTR, url))\
  IPC_MESSAGE(ViewHost, OnNewWindow3, ToMain, (C_DWORD, viewId), (C_LONG, param1), (C_LPBOOL, param2),          \
              (C_DWORD, param3), (C_LPCTSTR, viewContext), (C_LPCTSTR, url))                                    \
  IPC_MESSAGE(ViewHost, OnTitleChange, ToMain, (C_DWORD, viewId), (C_LPCTSTR, title))                           \
  IPC_MESSAGE(ViewHost, OnNavigateError, ToMain, (C_LONG, viewId))                                              \
  IPC_MESSAGE(ViewHost, OnUrlChange, ToMain, (C_DWORD, viewId), (C_LPCTSTR, url))                               \
  IPC_MESSAGE(ViewHost, OnCommandStateChange, ToMain, (C_DWORD, viewId), (C_int, command), (C_BOOL, enabled))   \
  IPC_MESSAGE(ViewHost, WebExternalCloseCurrentTab, ToMain, (C_DWORD, viewId), (C_CString, param1))             \
  IPC_MESSAGE(ViewHost, OnShowDevTools, ToMain, (C_DWORD, viewId))                                              \
  IPC_MESSAGE(ViewHost, OnDestroyScreenCapture, ToMain, (C_DWORD, viewId))                                      \
  IPC_MESSAGE(ViewHost, OnFlashGameBeginOpen, ToMain, (C_DWORD, viewId))                                        \
  IPC_MESSAGE(View, ZmrPlayVideo, ToMain, (C_CString, videoRequest))                                            \
  IPC_MESSAGE(View, ZmrUpdateVideoInfo, ToMain, (C_CString, videoInfo))                                         \
  IPC_MESSAGE(View, ZmrRunVideoEditor, ToMain, (C_CString, video))                                              \
  IPC_MESSAGE(View, ZmrOpenLink, ToMain, (C_CString, url))                                                      \
  IPC_MESSAGE(View, ZmrSetAutoPlayNext, ToMain, (C_DWORD, autoPlayNext))                                        \
  IPC_MESSAGE(View, RecordPlayHistory, ToMain, (C_LONG, viewId), (C_CString, param1), (C_CString, param2),      \
              (C_LONG, param3), (C_LONG, param4), (C_CString, param5), (C_CString, param6))                     \
  IPC_MESSAGE(View, GetClientInfo, ToMain, (C_LONG, width), (C_LONG, height), (C_LONG, left), (C_LONG, up),     \
              (C_CString, title), (C_LONG, titleMode), (C_LONG, param6), (C_LONG, titleColour),                 \
              (C_LONG, closeSeconds))                                                                           \
  IPC_MESSAGE(View, CloseClientWnd, ToMain, (C_LONG, param0))
// clang-format on
