/*
 * Stands in for COM activation with a single creatable class: an in-process XAudio2 engine
 * requested as IXAudio2.
 */
#include "platform/com_classes.h"
#include "platform/ole32.h"
#include "platform/xaudio2.h"

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD classContext, REFIID interfaceId,
                         LPVOID* object) {
    // *object is cleared before the other checks, so each failure returns with it null.
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The XAudio2 engine is the one class registered in this process.
    if (classId != CLSID_XAudio2 || (classContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (interfaceId != IID_IXAudio2) return E_NOINTERFACE;
    return platform::createXAudio2Engine(object);
}
