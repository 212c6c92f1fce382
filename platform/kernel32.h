// Kernel services under their Win32 names: last error, files, events, waits,
// critical sections, threads and the processor count.
#pragma once

#include "platform/types.h"

// ---- last error (per thread)
DWORD GetLastError();
void SetLastError(DWORD error);

// ---- handles
BOOL CloseHandle(HANDLE handle);

// ---- files
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

struct OVERLAPPED;

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   SECURITY_ATTRIBUTES* securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, DWORD* numberOfBytesRead,
              OVERLAPPED* overlapped);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, LARGE_INTEGER* newFilePointer,
                      DWORD moveMethod);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* fileSize);

// ---- events and waits
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u

HANDLE CreateEventW(SECURITY_ATTRIBUTES* securityAttributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// ---- critical sections (recursive for their owner)
struct CRITICAL_SECTION {
    void* impl;
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

// ---- threads (the C runtime's entry); the handle is waitable and must be closed
#define STILL_ACTIVE 259u
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*startAddress)(void*),
                         void* argList, unsigned initFlag, unsigned* threadId);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// ---- processor count
struct SYSTEM_INFO {
    DWORD dwPageSize;
    DWORD dwNumberOfProcessors;
};
void GetSystemInfo(SYSTEM_INFO* systemInfo);
