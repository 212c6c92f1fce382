/*
 * Enters the COM multithreaded apartment on construction, throwing on failure, and leaves it on
 * destruction.
 */
#include "core/com.h"

#include "core/exception.h"
#include "platform/ole32.h"

namespace tavrin {

ComInitializer::ComInitializer() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) throwCom(hr, "CoInitializeEx API failed in %s method.", "tavrin::ComInitializer::ComInitializer");
}

ComInitializer::~ComInitializer() { CoUninitialize(); }

}  // namespace tavrin
