/*
 * Declares the C-linkage functions that the headers' static Create and Get methods and inline
 * wrappers call. Each wrapper hands the returned pointer to CefRefPtr::Adopt instead of adding a
 * reference, and passes its own objects as raw pointers with get(). The same declarations serve
 * the library and its users; only the CEF_EXPORT macro differs between them.
 */
#pragma once

// The library's exported functions: the only entry points of libcef.dll. They take and return
// abstract interfaces, plain structs and cef_string_t, never a C++ library type, and no exception
// leaves them. Every function is cdecl, the engine's convention, on both targets; an object
// returned carries one reference for the caller.

#include <ctime>

#include "include/internal/cef_types.h"

#ifdef CEF_STANDIN_BUILDING_DLL
// Defined when CEF_STANDIN_BUILDING_DLL is set, which makes these declarations export the symbols;
// any other includer imports them from the library.
#define CEF_EXPORT __declspec(dllexport)
#else
#define CEF_EXPORT __declspec(dllimport)
#endif
// Caller and library must agree on the convention; on 32-bit x86 a mismatch leaves the stack
// cleaned up wrongly after each call.
#define CEF_CALL __cdecl

// Forward declarations are enough because every function below takes or returns these classes only
// through pointers.
class CefApp;
class CefBrowser;
class CefClient;
class CefCommandLine;
class CefCompletionCallback;
class CefCookieManager;
class CefListValue;
class CefProcessMessage;
class CefRequestContext;
class CefRequestContextHandler;
class CefV8Context;
class CefV8Handler;
class CefV8Value;

extern "C" {

CEF_EXPORT int CEF_CALL cef_execute_process(const cef_main_args_t* args, CefApp* application, void* windows_sandbox_info);
CEF_EXPORT int CEF_CALL cef_initialize(const cef_main_args_t* args, const cef_settings_t* settings, CefApp* application,
                                      void* windows_sandbox_info);
CEF_EXPORT void CEF_CALL cef_shutdown();
CEF_EXPORT void CEF_CALL cef_run_message_loop();
CEF_EXPORT void CEF_CALL cef_quit_message_loop();
CEF_EXPORT int CEF_CALL cef_currently_on(cef_thread_id_t thread_id);
CEF_EXPORT void CEF_CALL cef_enable_highdpi_support();

// Strings cross as const cef_string_t*, which the wrappers obtain through CefString::GetStruct, so
// no C++ string type crosses the boundary.
CEF_EXPORT void CEF_CALL cef_add_web_plugin_path(const cef_string_t* path);
CEF_EXPORT void CEF_CALL cef_remove_web_plugin_path(const cef_string_t* path);
CEF_EXPORT void CEF_CALL cef_refresh_web_plugins();

CEF_EXPORT int CEF_CALL cef_time_to_timet(const cef_time_t* cef_time, time_t* time);
CEF_EXPORT int CEF_CALL cef_time_from_timet(time_t time, cef_time_t* cef_time);

CEF_EXPORT CefCommandLine* CEF_CALL cef_command_line_create();
CEF_EXPORT CefCommandLine* CEF_CALL cef_command_line_get_global();

CEF_EXPORT CefBrowser* CEF_CALL cef_browser_host_create_browser_sync(const cef_window_info_t* window_info,
                                                                     CefClient* client, const cef_string_t* url,
                                                                     const cef_browser_settings_t* settings,
                                                                     CefRequestContext* request_context);

CEF_EXPORT CefRequestContext* CEF_CALL cef_request_context_get_global_context();
CEF_EXPORT CefRequestContext* CEF_CALL cef_request_context_create_context(CefRequestContext* other,
                                                                          CefRequestContextHandler* handler);

CEF_EXPORT CefCookieManager* CEF_CALL cef_cookie_manager_get_global_manager(CefCompletionCallback* callback);
// persist_session_cookies is an int to keep the interface plain C; CefCookieManager::CreateManager
// passes 1 for true, 0 for false.
CEF_EXPORT CefCookieManager* CEF_CALL cef_cookie_manager_create_manager(const cef_string_t* path,
                                                                        int persist_session_cookies,
                                                                        CefCompletionCallback* callback);

CEF_EXPORT CefProcessMessage* CEF_CALL cef_process_message_create(const cef_string_t* name);
CEF_EXPORT CefListValue* CEF_CALL cef_list_value_create();
CEF_EXPORT CefV8Context* CEF_CALL cef_v8context_get_current_context();
CEF_EXPORT CefV8Value* CEF_CALL cef_v8value_create_undefined();
CEF_EXPORT CefV8Value* CEF_CALL cef_v8value_create_null();
// Also an int rather than bool; CefV8Value::CreateBool maps its argument to 1 or 0.
CEF_EXPORT CefV8Value* CEF_CALL cef_v8value_create_bool(int value);
CEF_EXPORT CefV8Value* CEF_CALL cef_v8value_create_int(int value);
CEF_EXPORT CefV8Value* CEF_CALL cef_v8value_create_double(double value);
CEF_EXPORT CefV8Value* CEF_CALL cef_v8value_create_string(const cef_string_t* value);
CEF_EXPORT CefV8Value* CEF_CALL cef_v8value_create_function(const cef_string_t* name, CefV8Handler* handler);

}  // extern "C"
