#pragma once

// Resource ids shared by atl_test.rc and atl_test.cpp.
#define IDD_ATL_TEST_DIALOG 101
#define IDS_ATL_TEST_TEXT 102
