#include "platform/ole32.h"

namespace {
// COM's apartment bookkeeping is per thread: the first successful call picks
// the model, later calls nest, and a call asking for the other model fails.
thread_local int initCount = 0;
thread_local DWORD apartment = 0;
}  // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved != nullptr) return E_INVALIDARG;
    const DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (initCount > 0) {
        if (model != apartment) return RPC_E_CHANGED_MODE;
        ++initCount;
        return S_FALSE;
    }
    apartment = model;
    initCount = 1;
    return S_OK;
}

void CoUninitialize() {
    if (initCount > 0) --initCount;
}
