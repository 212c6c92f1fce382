/*
 * Builds a table with one row for each blit kernel instantiation that exists, so tests can loop
 * over the rows and call them at run time. Nested fold expressions walk every family, mode, class
 * and format as integers at compile time. A membership predicate keeps only the combinations that
 * exist. Each kept row stores a pointer to a draw wrapper that turns the opacity byte into the
 * argument the kernel takes. allMembers builds the table once, and findMember and sse2Leaf look
 * rows up in it.
 */
#include "blit_kernels/members.h"

#include <type_traits>
#include <utility>

#include "kernels/blit/blit.h"

namespace tavrin::blit_test {
namespace {

// True only for GrayAlpha16 and Bgra32. These formats take one Translucent member instead of the
// even/odd pair.
constexpr bool hasAlpha(PixelFormat f) { return f == GrayAlpha16 || f == Bgra32; }

// blitKernel has an Opaque member for every format. It has Translucent only for GrayAlpha16 and
// Bgra32, and TranslucentEven and TranslucentOdd only for the other three formats.
constexpr bool inBlitKernel(OpacityClass c, PixelFormat f) {
    if (c == Opaque) return true;
    if (hasAlpha(f)) return c == Translucent;
    return c == TranslucentEven || c == TranslucentOdd;
}

// blitKernelSse2 has Translucent for every format, and Opaque only where the blitKernel Opaque
// member is not shared. It never has the even/odd classes.
constexpr bool inBlitKernelSse2(BlendMode m, OpacityClass c, PixelFormat f) {
    return c == Translucent || (c == Opaque && !isSharedOpaqueBlit(m, f));
}

// The opacity argument the dispatchers hand a member of class C and format F.
template <OpacityClass C, PixelFormat F>
BlitOpacity<C, F> opacityArgument(uint8_t opacity) {
    // For kernels that take OpacityWeights, the weight's parity picks the weights: an even weight
    // such as 128 goes to makeEvenOpacityWeights. Other kernels get the weight itself as int32_t.
    const uint32_t weight = alpha256(opacity);
    if constexpr (std::is_same_v<BlitOpacity<C, F>, OpacityWeights>) {
        return weight % 2 == 0 ? makeEvenOpacityWeights(opacity) : makeOddOpacityWeights(opacity);
    } else {
        return static_cast<int32_t>(weight);
    }
}

template <Family Fam, BlendMode M, OpacityClass C, PixelFormat F>
void draw(const Point& srcPoint, IImage* dest, const Rect& blitDst, IImage* source, uint8_t opacity) {
    // Both families get the same converted argument. The branch is resolved at compile time, so
    // only the chosen kernel is instantiated.
    if constexpr (Fam == Family::BlitKernel) {
        blitKernel<M, C, F>(srcPoint, dest, blitDst, source, opacityArgument<C, F>(opacity));
    } else {
        blitKernelSse2<M, C, F>(srcPoint, dest, blitDst, source, opacityArgument<C, F>(opacity));
    }
}

template <Family Fam, int M, int C, int F>
void addIfMember(std::vector<Member>& members) {
    constexpr auto mode = static_cast<BlendMode>(M);
    constexpr auto opacityClass = static_cast<OpacityClass>(C);
    constexpr auto format = static_cast<PixelFormat>(F);
    // exists is constexpr, so the if constexpr below drops the push for combinations that don't
    // exist, and draw is never instantiated for them.
    constexpr bool exists =
        Fam == Family::BlitKernel ? inBlitKernel(opacityClass, format) : inBlitKernelSse2(mode, opacityClass, format);
    if constexpr (exists) {
        // Only a blitKernel Opaque member can be shared, so every Sse2 row stores false.
        const bool shared = Fam == Family::BlitKernel && opacityClass == Opaque && isSharedOpaqueBlit(mode, format);
        members.push_back(Member{Fam, mode, opacityClass, format, shared, &draw<Fam, mode, opacityClass, format>});
    }
}

template <Family Fam, int M, int C, int... F>
void addFormats(std::vector<Member>& members, std::integer_sequence<int, F...>) {
    (addIfMember<Fam, M, C, F>(members), ...);
}

// The sequence lengths (4 classes here, 5 formats and 5 modes) must equal the enumerator counts,
// which the name arrays below also hold. A new enumerator needs all of them updated.
template <Family Fam, int M, int... C>
void addClasses(std::vector<Member>& members, std::integer_sequence<int, C...>) {
    (addFormats<Fam, M, C>(members, std::make_integer_sequence<int, 5>{}), ...);
}

template <Family Fam, int... M>
void addModes(std::vector<Member>& members, std::integer_sequence<int, M...>) {
    (addClasses<Fam, M>(members, std::make_integer_sequence<int, 4>{}), ...);
}

std::vector<Member> buildMembers() {
    std::vector<Member> members;
    // Every BlitKernel row is added before any BlitKernelSse2 row. Within a family the order is
    // mode, then class, then format, since comma folds run left to right.
    addModes<Family::BlitKernel>(members, std::make_integer_sequence<int, 5>{});
    addModes<Family::BlitKernelSse2>(members, std::make_integer_sequence<int, 5>{});
    return members;
}

}  // namespace

const char* modeName(BlendMode mode) {
    // Each of these arrays is indexed by the enumerator's value, so its order must follow the
    // enum's.
    static const char* const names[] = {"Normal", "Add", "Subtract", "Multiply", "InverseMultiply"};
    return names[mode];
}

const char* className(OpacityClass opacityClass) {
    static const char* const names[] = {"Opaque", "Translucent", "TranslucentEven", "TranslucentOdd"};
    return names[opacityClass];
}

const char* formatName(PixelFormat format) {
    static const char* const names[] = {"Gray8", "Bgr24", "GrayAlpha16", "Bgra32", "Bgrx32"};
    return names[format];
}

// For example, "blitKernel<Add, Opaque, Bgra32>".
std::string Member::name() const {
    return std::string(family == Family::BlitKernel ? "blitKernel<" : "blitKernelSse2<") + modeName(mode) + ", " +
           className(opacityClass) + ", " + formatName(format) + ">";
}

const std::vector<Member>& allMembers() {
    // Built on the first call under the language's thread-safe static initialisation and never
    // changed afterwards, so pointers from findMember stay valid for the rest of the program.
    static const std::vector<Member> members = buildMembers();
    return members;
}

const Member* findMember(Family family, BlendMode mode, OpacityClass opacityClass, PixelFormat format) {
    // A linear scan. Each combination is added at most once per family, so the first match is the
    // only one.
    for (const Member& member : allMembers()) {
        if (member.family == family && member.mode == mode && member.opacityClass == opacityClass &&
            member.format == format) {
            return &member;
        }
    }
    return nullptr;
}

const Member& sse2Leaf(BlendMode mode, OpacityClass opacityClass, PixelFormat format) {
    const Member* own = findMember(Family::BlitKernelSse2, mode, opacityClass, format);
    // Axes with no Sse2 member fall back to the blitKernel row. This second lookup is dereferenced
    // without a check, so the axes must have a member in one of the two families.
    return own ? *own : *findMember(Family::BlitKernel, mode, opacityClass, format);
}

}  // namespace tavrin::blit_test
