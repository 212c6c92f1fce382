// Multimedia file I/O (mmio) over a RIFF file held in memory. Only memory files
// opened for reading exist here: the caller's buffer is the file, never copied
// and never grown.
#pragma once

#include "platform/types.h"

typedef DWORD FOURCC;

#define MAKEFOURCC(c0, c1, c2, c3)                                                          \
    (static_cast<FOURCC>(static_cast<BYTE>(c0)) | (static_cast<FOURCC>(static_cast<BYTE>(c1)) << 8) | \
     (static_cast<FOURCC>(static_cast<BYTE>(c2)) << 16) | (static_cast<FOURCC>(static_cast<BYTE>(c3)) << 24))
#define mmioFOURCC(c0, c1, c2, c3) MAKEFOURCC(c0, c1, c2, c3)

#define FOURCC_RIFF mmioFOURCC('R', 'I', 'F', 'F')
#define FOURCC_LIST mmioFOURCC('L', 'I', 'S', 'T')
#define FOURCC_MEM mmioFOURCC('M', 'E', 'M', ' ')

struct HMMIO__;
typedef HMMIO__* HMMIO;

// Open flags.
#define MMIO_READ 0x00000000u
#define MMIO_WRITE 0x00000001u
#define MMIO_READWRITE 0x00000002u
#define MMIO_CREATE 0x00001000u
#define MMIO_ALLOCBUF 0x00010000u
// Descend flags.
#define MMIO_FINDCHUNK 0x0010u
#define MMIO_FINDRIFF 0x0020u
#define MMIO_FINDLIST 0x0040u

// Results.
typedef UINT MMRESULT;
#define MMSYSERR_NOERROR 0u
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_INVALFLAG 10u
#define MMSYSERR_INVALPARAM 11u
#define MMIOERR_BASE 256u
#define MMIOERR_CANNOTOPEN (MMIOERR_BASE + 3)
#define MMIOERR_CANNOTREAD (MMIOERR_BASE + 5)
#define MMIOERR_CANNOTWRITE (MMIOERR_BASE + 6)
#define MMIOERR_CANNOTSEEK (MMIOERR_BASE + 7)
#define MMIOERR_CHUNKNOTFOUND (MMIOERR_BASE + 9)

// Custom I/O procedures are not offered; the member only keeps the record's shape.
typedef LONG (*LPMMIOPROC)(char* message, UINT code, LONG_PTR param1, LONG_PTR param2);

struct MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;   // FOURCC_MEM for a memory file
    LPMMIOPROC pIOProc;
    UINT wErrorRet;     // why mmioOpenW returned no handle
    HANDLE htask;
    LONG cchBuffer;     // size of the memory file
    char* pchBuffer;    // the memory file
    char* pchNext;      // next byte to read
    char* pchEndRead;   // one past the last byte that can be read
    char* pchEndWrite;
    LONG lBufOffset;
    LONG lDiskOffset;
    DWORD adwInfo[3];   // adwInfo[0]: growth step of a memory file (0: fixed size)
    DWORD dwReserved1;
    DWORD dwReserved2;
    HMMIO hmmio;
};

struct MMCKINFO {
    FOURCC ckid;
    DWORD cksize;        // bytes of contents, form type included for RIFF and LIST
    FOURCC fccType;      // form or list type of RIFF and LIST chunks
    DWORD dwDataOffset;  // file offset of the contents (of the form type for RIFF and LIST)
    DWORD dwFlags;
};

HMMIO mmioOpenW(wchar_t* fileName, MMIOINFO* info, DWORD openFlags);
MMRESULT mmioClose(HMMIO file, UINT flags);
LONG mmioRead(HMMIO file, char* buffer, LONG count);
MMRESULT mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags);
MMRESULT mmioAscend(HMMIO file, MMCKINFO* chunk, UINT flags);
MMRESULT mmioGetInfo(HMMIO file, MMIOINFO* info, UINT flags);
MMRESULT mmioSetInfo(HMMIO file, const MMIOINFO* info, UINT flags);
MMRESULT mmioAdvance(HMMIO file, MMIOINFO* info, UINT flags);
