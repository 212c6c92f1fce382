// COM start-up: a per-thread apartment count.
#pragma once

#include "platform/types.h"

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
