/*
 * Thin inline wrappers that pass each path as a cef_string_t to the library's exported plug-in
 * functions.
 */
#pragma once

// Plug-in paths of the browser process.

#include "include/cef_base.h"
#include "include/internal/cef_export.h"

inline void CefAddWebPluginPath(const CefString& path) { cef_add_web_plugin_path(path.GetStruct()); }
inline void CefRemoveWebPluginPath(const CefString& path) { cef_remove_web_plugin_path(path.GetStruct()); }
inline void CefRefreshWebPlugins() { cef_refresh_web_plugins(); }
