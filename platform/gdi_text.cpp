/*
 * Turns CreateFontA requests into FreeType faces chosen through fontconfig, sizes each face to
 * GDI's cell or em height and stores GDI-style text metrics in a FontObject registered as a GDI
 * handle. CreateFontA converts the code page 932 face name to UTF-8. When the name asks for a
 * proportional Japanese Gothic it tries a dedicated search first, and otherwise, or after that
 * search fails, it takes fontconfig's best match. GetTextMetricsW and GetGlyphOutlineW reach the
 * font through the context's selected font and read or render with it. One process-wide mutex
 * serialises every FreeType and fontconfig call, face teardown included.
 */
#include "platform/gdi_text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include "platform/gdi_internal.h"
#include "platform/kernel32.h"

namespace platform {

namespace {

// Passed to SetLastError when the caller's glyph buffer is smaller than the bitmap needs.
constexpr DWORD kErrorInsufficientBuffer = 122;
// Larger cells than this are refused rather than risk overflowing the metrics.
constexpr int kMaxCellHeight = 16384;
// What a height of 0 asks for.
constexpr int kDefaultCellHeight = 16;

// FreeType objects sharing a library must not be used concurrently, and fonts
// may be made, used and deleted on different threads: every FreeType and
// fontconfig call runs under this lock.
std::mutex& freetypeMutex() {
    // The mutex is never destroyed, so it stays valid for FontObject destructors that run during
    // or after static destruction.
    static auto* mutex = new std::mutex();
    return *mutex;
}

// Called with freetypeMutex() held. Lives as long as the process.
FT_Library library() {
    static FT_Library instance = nullptr;
    static bool tried = false;
    // Initialisation is tried only once. After a failure every later call returns null, and
    // CreateFontA then finds no face and fails.
    if (!tried) {
        tried = true;
        if (FT_Init_FreeType(&instance) != 0) instance = nullptr;
    }
    return instance;
}

// The object behind a font handle: the opened face, already sized, and the metrics computed when
// it was made. The face belongs to the object and is closed under the FreeType lock on
// destruction.
struct FontObject : GdiObject {
    FontObject() : GdiObject(Kind::Font, false) {}
    ~FontObject() override {
        std::lock_guard<std::mutex> lock(freetypeMutex());
        if (face != nullptr) FT_Done_Face(face);
    }
    FT_Face face = nullptr;
    TEXTMETRICW metrics{};
};

// Converts a NUL-terminated code page 932 string to UTF-8, falling back to the SHIFT_JIS converter
// when iconv has no CP932. The result is nullopt when neither converter opens or any byte sequence
// fails to convert.
std::optional<std::string> fromCodePage932(const char* text) {
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open("UTF-8", "SHIFT_JIS");
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string input(text);
    // A double-byte character becomes at most three UTF-8 bytes, a single byte at most three too.
    std::string output(input.size() * 3 + 4, '\0');
    char* in = input.data();
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    // A single call converts the whole name. An invalid or incomplete sequence makes it return
    // (size_t)-1, and the whole name is then dropped.
    const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (result == static_cast<size_t>(-1)) return std::nullopt;
    // outLeft counts the unused bytes, so only the written ones are kept. For example, a 16-byte
    // buffer with 12 bytes left holds 4 bytes of UTF-8.
    output.resize(output.size() - outLeft);
    return output;
}

// Where a face lives: its file, and the index of the face within that file, since a collection
// file holds several faces.
struct FaceFile {
    std::string path;
    int index = 0;
};

// The request as fontconfig reads it, with its configured substitutions made;
// null when out of memory. Called with freetypeMutex() held.
FcPattern* makeRequest(const std::vector<std::string>& families, int weight, bool italic) {
    // Empty family names are skipped. An absent name therefore leaves only the language, weight,
    // slant and outline requirements.
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    for (const std::string& family : families) {
        if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    }
    // Asking for Japanese coverage steers substitution and ranking toward faces that can show the
    // text.
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    // Weights of zero or below mean regular. Other weights are clamped to 1000 and then converted
    // from the OpenType scale, so 700 becomes fontconfig's bold.
    FcPatternAddInteger(pattern, FC_WEIGHT,
                        weight <= 0 ? FC_WEIGHT_REGULAR : FcWeightFromOpenType(weight > 1000 ? 1000 : weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    // The configured substitutions are applied first, then defaults fill whatever is still unset.
    // FcFontMatch and FcFontSort expect a pattern prepared this way.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

std::optional<FaceFile> faceFileOf(FcPattern* font) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch || path == nullptr) return std::nullopt;
    FaceFile found{reinterpret_cast<const char*>(path), 0};
    // The index stays 0 when the pattern carries none.
    FcPatternGetInteger(font, FC_INDEX, 0, &found.index);
    return found;
}

// Called with freetypeMutex() held.
std::optional<FaceFile> matchFace(const std::optional<std::string>& family, int weight, bool italic) {
    // An absent family becomes an empty string, which makeRequest skips.
    FcPattern* pattern = makeRequest({family.value_or(std::string())}, weight, italic);
    if (pattern == nullptr) return std::nullopt;
    FcResult result = FcResultNoMatch;
    // The match is a new pattern owned here. It is destroyed once its file and index have been
    // copied out.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return std::nullopt;
    std::optional<FaceFile> found = faceFileOf(match);
    FcPatternDestroy(match);
    return found;
}

// Full-width forms of ASCII (U+FF01 to U+FF5E) and the ideographic space
// (U+3000) as their ASCII forms; everything else as it is.
std::string foldFullWidth(const std::string& text) {
    std::string folded;
    folded.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // U+3000 and U+FF01..U+FF5E are all three-byte sequences that start with 0xE3 or 0xEF. The
        // length check keeps the reads in range, and a truncated sequence is copied byte by byte.
        if ((lead == 0xEF || lead == 0xE3) && i + 2 < text.size()) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            const auto third = static_cast<unsigned char>(text[i + 2]);
            if ((second & 0xC0u) == 0x80u && (third & 0xC0u) == 0x80u) {
                // Decodes the three-byte form. For example, EF BC B0 gives 0xF000 | 0xF00 | 0x30 =
                // 0xFF30, and 0xFF30 - 0xFF01 + 0x21 = 0x50, the letter 'P'.
                const unsigned code = (lead & 0x0Fu) << 12 | (second & 0x3Fu) << 6 | (third & 0x3Fu);
                if (code >= 0xFF01u && code <= 0xFF5Eu) {
                    folded += static_cast<char>(code - 0xFF01u + 0x21u);
                    i += 3;
                    continue;
                }
                if (code == 0x3000u) {
                    folded += ' ';
                    i += 3;
                    continue;
                }
            }
        }
        // Any other byte, including the inner bytes of other multi-byte characters, is copied
        // unchanged.
        folded += text[i];
        ++i;
    }
    return folded;
}

// Only ASCII letters change, so UTF-8 multi-byte sequences pass through intact.
std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// "ゴシック" (Gothic) in UTF-8.
constexpr std::string_view kGothicKatakana = "\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";

// Whether any of a face's family names reads as a Japanese sans-serif design.
bool namesGothicFamily(FcPattern* font) {
    FcChar8* name = nullptr;
    // Walks every family name the pattern lists, stopping when fontconfig has no further value.
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        const std::string family = lowerAscii(foldFullWidth(reinterpret_cast<const char*>(name)));
        // A name containing "sans" also counts as a Gothic.
        if (family.find("gothic") != std::string::npos || family.find("sans") != std::string::npos ||
            family.find(kGothicKatakana) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// True only when the face's language set supports Japanese exactly (FcLangEqual), not through a
// related-territory match.
bool coversJapanese(FcPattern* font) {
    FcLangSet* languages = nullptr;
    return FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch &&
           FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
}

// A Japanese face may give its Latin letters one width or their own; only the
// outlines tell. Called with freetypeMutex() held.
bool hasProportionalLatin(FT_Library ft, const FaceFile& file) {
    FT_Face face = nullptr;
    if (FT_New_Face(ft, file.path.c_str(), file.index, &face) != 0) return false;
    bool proportional = false;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
        const FT_UInt narrow = FT_Get_Char_Index(face, 'i');
        const FT_UInt wide = FT_Get_Char_Index(face, 'W');
        FT_Fixed narrowAdvance = 0;
        FT_Fixed wideAdvance = 0;
        // For example, advances of 500 units for both letters mean fixed-width Latin, while 230
        // against 930 mean proportional.
        proportional = narrow != 0 && wide != 0 &&
                       FT_Get_Advance(face, narrow, FT_LOAD_NO_SCALE, &narrowAdvance) == 0 &&
                       FT_Get_Advance(face, wide, FT_LOAD_NO_SCALE, &wideAdvance) == 0 && narrowAdvance < wideAdvance;
    }
    FT_Done_Face(face);
    return proportional;
}

// The first outline face in fontconfig's order of preference for the request
// that covers Japanese, is named as a Gothic and has proportional Latin
// letters. The sans-serif list follows the name so that, when the name itself
// is not installed, the configured Gothics lead. Called with freetypeMutex() held.
std::optional<FaceFile> matchProportionalGothic(FT_Library ft, const std::string& family, int weight, bool italic) {
    FcPattern* pattern = makeRequest({family, "sans-serif"}, weight, italic);
    if (pattern == nullptr) return std::nullopt;
    FcResult result = FcResultNoMatch;
    // Untrimmed: a proportional face adds no coverage to its fixed-width sibling.
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (fonts == nullptr) return std::nullopt;
    std::optional<FaceFile> found;
    // The loop stops at the first acceptable face, so fontconfig's ranking decides among several
    // proportional Gothics.
    for (int i = 0; i < fonts->nfont && !found; ++i) {
        FcPattern* font = fonts->fonts[i];
        FcBool outline = FcFalse;
        if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) continue;
        if (!coversJapanese(font) || !namesGothicFamily(font)) continue;
        std::optional<FaceFile> file = faceFileOf(font);
        // This check runs last because it opens the font file.
        if (file && hasProportionalLatin(ft, *file)) found = std::move(file);
    }
    FcFontSetDestroy(fonts);
    return found;
}

// Rounds halves away from zero.
LONG roundToLong(double value) { return static_cast<LONG>(std::lround(value)); }

// Sizes an outline face so that ascent + descent fill the cell as GDI measures
// them (the Windows ascent and descent of the OS/2 table), and fills in the
// metrics. Called with freetypeMutex() held.
bool sizeScalableFace(FT_Face face, int height, TEXTMETRICW& tm) {
    const double unitsPerEm = face->units_per_EM;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    double ascent = face->ascender;
    double descent = -face->descender;
    // The OS/2 Windows metrics replace the face's ascender and descender only when the table is
    // present and not both values are zero. FreeType marks an absent OS/2 table with version
    // 0xFFFF.
    if (os2 != nullptr && os2->version != 0xFFFFu && os2->usWinAscent + os2->usWinDescent > 0) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    }
    if (unitsPerEm <= 0 || ascent + descent <= 0) return false;

    double emPixels;
    // Worked example: height 16, winAscent 880, winDescent 220 and 1000 units per em give an em of
    // 14.545 pixels, an ascent of round(12.8) = 13 and a descent of 3.
    if (height > 0) {
        emPixels = height * unitsPerEm / (ascent + descent);
        tm.tmAscent = roundToLong(height * ascent / (ascent + descent));
        // The descent takes the remainder, so ascent plus descent equals the requested height
        // exactly.
        tm.tmDescent = height - tm.tmAscent;
    } else {
        // A negative height is the em size itself. Ascent and descent are then rounded separately,
        // so their sum can differ by one from the exact scaled total.
        emPixels = -height;
        tm.tmAscent = roundToLong(ascent * emPixels / unitsPerEm);
        tm.tmDescent = roundToLong(descent * emPixels / unitsPerEm);
    }
    // 72 dots per inch make points and pixels the same.
    const FT_F26Dot6 em26 = static_cast<FT_F26Dot6>(std::lround(emPixels * 64));
    // An em that rounds to zero 26.6 units, meaning under 1/128 pixel, is refused.
    if (em26 <= 0 || FT_Set_Char_Size(face, 0, em26, 72, 72) != 0) return false;

    const double scale = emPixels / unitsPerEm;
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    // Internal leading is the part of the cell beyond the em; in the example above, 16 -
    // round(14.545) = 1. It is clamped at zero when the cell is smaller than the em.
    tm.tmInternalLeading = tm.tmHeight - roundToLong(emPixels);
    if (tm.tmInternalLeading < 0) tm.tmInternalLeading = 0;
    // Uses OS/2 xAvgCharWidth when the table exists, otherwise half the widest advance. Both are
    // in font units scaled to pixels.
    tm.tmAveCharWidth = roundToLong((os2 != nullptr && os2->version != 0xFFFFu ? os2->xAvgCharWidth
                                                                               : face->max_advance_width / 2) *
                                    scale);
    tm.tmMaxCharWidth = roundToLong(face->max_advance_width * scale);
    // TMPF_FIXED_PITCH is set for faces FreeType does not report as fixed width, following GDI's
    // inverted meaning of that bit.
    tm.tmPitchAndFamily = TMPF_VECTOR | (FT_IS_SFNT(face) ? TMPF_TRUETYPE : 0u) |
                          (FT_IS_FIXED_WIDTH(face) ? 0u : TMPF_FIXED_PITCH);
    return true;
}

// Bitmap-only faces: the strike whose height is closest. Called with freetypeMutex() held.
bool sizeBitmapFace(FT_Face face, int height, TEXTMETRICW& tm) {
    if (face->num_fixed_sizes <= 0) return false;
    const int wanted = height < 0 ? -height : height;
    int best = 0;
    // Ties keep the earlier strike. For example, strikes of 12, 16 and 20 with 18 wanted pick 16.
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
        if (std::abs(face->available_sizes[i].height - wanted) < std::abs(face->available_sizes[best].height - wanted)) {
            best = i;
        }
    }
    if (FT_Select_Size(face, best) != 0) return false;
    const FT_Size_Metrics& size = face->size->metrics;
    // The 26.6 metrics are rounded up to whole pixels.
    tm.tmAscent = static_cast<LONG>((size.ascender + 63) >> 6);
    tm.tmDescent = static_cast<LONG>((-size.descender + 63) >> 6);
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = 0;
    tm.tmMaxCharWidth = static_cast<LONG>((size.max_advance + 63) >> 6);
    // The strike's nominal width in pixels stands in for the average character width.
    tm.tmAveCharWidth = face->available_sizes[best].width;
    tm.tmPitchAndFamily = FT_IS_FIXED_WIDTH(face) ? 0u : TMPF_FIXED_PITCH;
    return true;
}

// Called with freetypeMutex() held.
void fillCharacterRange(FT_Face face, TEXTMETRICW& tm) {
    // Walks the charmap upward from its lowest code and stops at the end or at the first code
    // above 0xFFFF. A face with no code in that range gets 0x20 as its first, last and default
    // character.
    FT_UInt index = 0;
    FT_ULong code = FT_Get_First_Char(face, &index);
    const FT_ULong first = index != 0 && code <= 0xFFFF ? code : 0x20;
    FT_ULong last = first;
    while (index != 0 && code <= 0xFFFF) {
        last = code;
        code = FT_Get_Next_Char(face, code, &index);
    }
    tm.tmFirstChar = static_cast<char16_t>(first);
    tm.tmLastChar = static_cast<char16_t>(last);
    tm.tmDefaultChar = static_cast<char16_t>(first);
    tm.tmBreakChar = u' ';
}

// Only the exact identity counts: whole parts 1, 0, 0, 1 and every fraction zero. Any scaling or
// rotation is rejected.
bool isIdentity(const MAT2& matrix) {
    auto is = [](const FIXED& f, short value) { return f.value == value && f.fract == 0; };
    return is(matrix.eM11, 1) && is(matrix.eM12, 0) && is(matrix.eM21, 0) && is(matrix.eM22, 1);
}

// GDI's 65 grey levels from FreeType's (256 for rendered outlines).
BYTE toGdiLevel(unsigned value, unsigned maxValue) {
    // Values at or above the maximum map straight to 64.
    if (value >= maxValue) return 64;
    // Rounds to the nearest level. With a maximum of 255, a value of 128 gives (8192 + 127) / 255
    // = 32.
    return static_cast<BYTE>((value * 64 + maxValue / 2) / maxValue);
}

}  // namespace

bool asksForProportionalGothic(const std::string& faceName) {
    const std::string name = foldFullWidth(faceName);
    // Tries every ASCII capital 'P' left after folding. A full-width 'Ｐ' therefore counts, but a
    // lowercase 'p' does not.
    for (size_t p = 0; p < name.size(); ++p) {
        if (name[p] != 'P') continue;
        size_t at = p + 1;
        // At most one space may sit between the P and the Gothic name.
        if (at < name.size() && name[at] == ' ') ++at;
        if (name.compare(at, kGothicKatakana.size(), kGothicKatakana) == 0) return true;
        // at never exceeds the string's length, so substr returns a shorter string near the end
        // and the comparison simply fails.
        if (lowerAscii(name.substr(at, 6)) == "gothic") return true;
    }
    return false;
}

}  // namespace platform

using namespace platform;

HFONT CreateFontA(int height, int /*width*/, int /*escapement*/, int /*orientation*/, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD /*outPrecision*/,
                  DWORD /*clipPrecision*/, DWORD /*quality*/, DWORD /*pitchAndFamily*/, LPCSTR faceName) {
    // A height of 0 becomes a 16-pixel cell. The bound then applies to both signs, so -20000 is
    // refused.
    if (height == 0) height = kDefaultCellHeight;
    if (height > kMaxCellHeight || height < -kMaxCellHeight) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A name that does not read as code page 932 names no face; the other attributes decide.
    std::optional<std::string> family;
    if (faceName != nullptr) family = fromCodePage932(faceName);

    auto* font = new FontObject();
    {
        std::lock_guard<std::mutex> lock(freetypeMutex());
        FT_Library ft = library();
        std::optional<FaceFile> file;
        if (ft != nullptr) {
            // Fontconfig knows no proportional spacing for most Japanese faces and
            // may well give the fixed-width sibling of the face asked for.
            if (family && asksForProportionalGothic(*family)) {
                // Only when this search finds nothing does the ordinary best match run.
                file = matchProportionalGothic(ft, *family, weight, italic != 0);
            }
            if (!file) file = matchFace(family, weight, italic != 0);
        }
        // A face that fails to open leaves face null, which ends in the same failure as finding no
        // match.
        if (file && FT_New_Face(ft, file->path.c_str(), file->index, &font->face) != 0) font->face = nullptr;
        bool sized = false;
        if (font->face != nullptr) {
            FT_Select_Charmap(font->face, FT_ENCODING_UNICODE);
            TEXTMETRICW& tm = font->metrics;
            sized = FT_IS_SCALABLE(font->face) ? sizeScalableFace(font->face, height, tm)
                                               : sizeBitmapFace(font->face, height, tm);
            if (sized) {
                fillCharacterRange(font->face, tm);
                const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(font->face, FT_SFNT_OS2));
                // The weight comes from the OS/2 usWeightClass when the face has that table,
                // otherwise from the requested weight, with FW_NORMAL for zero or below.
                tm.tmWeight = os2 != nullptr && os2->version != 0xFFFFu ? os2->usWeightClass
                                                                        : (weight > 0 ? weight : FW_NORMAL);
                tm.tmExternalLeading = 0;
                tm.tmOverhang = 0;
                tm.tmDigitizedAspectX = 96;
                tm.tmDigitizedAspectY = 96;
                tm.tmItalic = italic != 0 ? 1 : 0;
                tm.tmUnderlined = underline != 0 ? 1 : 0;
                tm.tmStruckOut = strikeOut != 0 ? 1 : 0;
                // DEFAULT_CHARSET is reported as Shift-JIS, in line with the Japanese coverage
                // requested.
                tm.tmCharSet = static_cast<BYTE>(charSet == DEFAULT_CHARSET ? SHIFTJIS_CHARSET : charSet);
            }
        }
        // Closing the face here, under the lock already held, and clearing the pointer leaves the
        // destructor nothing to close when the font is deleted below.
        if (!sized) {
            // The destructor takes the lock itself.
            FT_Face face = font->face;
            font->face = nullptr;
            if (face != nullptr) FT_Done_Face(face);
        }
    }
    if (font->face == nullptr) {
        delete font;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The handle registry takes over the object.
    return registerGdiObject(font);
}

namespace {

FontObject* selectedFont(HDC dc) {
    DeviceContext* context = lookupDc(dc);
    if (context == nullptr) return nullptr;
    // dynamic_cast gives null when the selected font object is not a FontObject, so callers treat
    // that case like a bad handle.
    return dynamic_cast<FontObject*>(context->font);
}

}  // namespace

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
    FontObject* font = selectedFont(dc);
    if (font == nullptr || metrics == nullptr) {
        // A bad handle is reported ahead of a null output pointer.
        SetLastError(font == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *metrics = font->metrics;
    return TRUE;
}

DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       LPVOID buffer, const MAT2* matrix) {
    FontObject* font = selectedFont(dc);
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GDI_ERROR;
    }
    if (metrics == nullptr || matrix == nullptr || format != GGO_GRAY8_BITMAP || !isIdentity(*matrix)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }

    // The lock is held for the rest of the call because any other load on this face would
    // overwrite the glyph slot read below.
    std::lock_guard<std::mutex> lock(freetypeMutex());
    FT_Face face = font->face;
    const FT_UInt index = FT_Get_Char_Index(face, character);
    // Outline faces are always rendered from their outlines, skipping embedded bitmaps.
    // Bitmap-only faces load their selected strike.
    const FT_Int32 flags = FT_IS_SCALABLE(face) ? FT_LOAD_NO_BITMAP : FT_LOAD_DEFAULT;
    if (FT_Load_Glyph(face, index, flags) != 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return GDI_ERROR;
    }
    FT_GlyphSlot slot = face->glyph;
    // Bitmap glyphs are already rasterised. Anything else is rendered to 256 grey levels.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return GDI_ERROR;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO &&
        bitmap.width != 0 && bitmap.rows != 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return GDI_ERROR;
    }

    GLYPHMETRICS gm{};
    // The 26.6 advances are rounded to the nearest pixel. For example, 608 (9.5 pixels) becomes
    // (608 + 32) >> 6 = 10.
    gm.gmCellIncX = static_cast<short>((slot->advance.x + 32) >> 6);
    gm.gmCellIncY = static_cast<short>((slot->advance.y + 32) >> 6);
    gm.gmptGlyphOrigin.x = slot->bitmap_left;
    gm.gmptGlyphOrigin.y = slot->bitmap_top;
    const bool blank = bitmap.width == 0 || bitmap.rows == 0;
    // GDI reports a one-pixel black box for a glyph with nothing to draw.
    gm.gmBlackBoxX = blank ? 1 : bitmap.width;
    gm.gmBlackBoxY = blank ? 1 : bitmap.rows;
    // Each row is padded to four bytes. For example, width 13 gives 16 bytes per row, so 10 rows
    // need 160 bytes.
    const uint64_t rowBytes = blank ? 0 : (static_cast<uint64_t>(bitmap.width) + 3) & ~uint64_t{3};
    const uint64_t size = rowBytes * (blank ? 0 : bitmap.rows);
    // A size that reaches GDI_ERROR could not be told apart from failure, so it is refused.
    if (size >= GDI_ERROR) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return GDI_ERROR;
    }
    *metrics = gm;
    if (buffer == nullptr || bufferSize == 0) return static_cast<DWORD>(size);
    if (bufferSize < size) {
        SetLastError(kErrorInsufficientBuffer);
        return GDI_ERROR;
    }

    auto* out = static_cast<BYTE*>(buffer);
    // Clearing first leaves the padding bytes at zero.
    std::memset(out, 0, static_cast<size_t>(size));
    for (unsigned y = 0; y < (blank ? 0u : bitmap.rows); ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        BYTE* target = out + y * rowBytes;
        for (unsigned x = 0; x < bitmap.width; ++x) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                // Mono rows pack eight pixels per byte, most significant bit first. A set bit
                // becomes the full level 64.
                target[x] = (row[x >> 3] & (0x80u >> (x & 7))) != 0 ? 64 : 0;
            } else {
                // A num_grays of 256 gives a maximum of 255. A reported 0 or 1 is also treated as
                // 255.
                target[x] = toGdiLevel(row[x], bitmap.num_grays > 1 ? bitmap.num_grays - 1u : 255u);
            }
        }
    }
    return static_cast<DWORD>(size);
}
