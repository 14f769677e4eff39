// What the update check's answer costs in memory, counted by this program's own allocator: every
// allocation of the process (the local service's threads included) passes through the counting
// functions below, which hand it on to the C library's. An answer of 8 MiB costs a few times its
// size whatever its shape, flat or deep, because it is read one element at a time and an element
// may nest only so deep. Under the sanitizers, whose allocators replace these, nothing is counted.
#include "services/srv_updates.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "support/ReportFixture.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TB_COUNTING_ALLOCATOR 0
#else
#define TB_COUNTING_ALLOCATOR 1
#endif

#if TB_COUNTING_ALLOCATOR
namespace {

std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void Count(long long delta)
{
    const long long now = liveBytes.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void* Added(void* p)
{
    if (p != nullptr) Count(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

void Removed(void* p)
{
    if (p != nullptr) Count(-static_cast<long long>(malloc_usable_size(p)));
}

}  // namespace

// The C library's own allocator, which the replacements below hand every call on to.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t size) noexcept { return Added(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) noexcept { return Added(__libc_calloc(count, size)); }
void free(void* p) noexcept
{
    Removed(p);
    __libc_free(p);
}
void* realloc(void* p, std::size_t size) noexcept
{
    const long long before = p == nullptr ? 0 : static_cast<long long>(malloc_usable_size(p));
    void* moved = __libc_realloc(p, size);
    if (moved == nullptr && size != 0) return nullptr;  // the old block stays as it was
    Count(-before);
    return Added(moved);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept { return Added(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return Added(__libc_memalign(alignment, size)); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = Added(p);
    return 0;
}
void* valloc(std::size_t size) noexcept { return memalign(static_cast<std::size_t>(getpagesize()), size); }
void* pvalloc(std::size_t size) noexcept
{
    const auto page = static_cast<std::size_t>(getpagesize());
    return memalign(page, (size + page - 1) / page * page);
}
}
#endif

namespace {

// The bytes in use now, from which the peak starts again; and the peak since.
long long StartPeak()
{
#if TB_COUNTING_ALLOCATOR
    const long long now = liveBytes.load();
    peakBytes.store(now);
    return now;
#else
    return 0;
#endif
}

long long Peak()
{
#if TB_COUNTING_ALLOCATOR
    return peakBytes.load();
#else
    return 0;
#endif
}

using korvelin::services::UpdateService;

const std::string kA = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03";
const std::string kStored = "2030-01-01T00:00:00Z";
// The in-memory answer's limit is 8 MiB; each answer stays just below it.
constexpr std::size_t kAnswerBytes = (8u << 20) - 256;

// `element` repeated after `head` until the array is as large as an answer may be.
std::string Repeated(const std::string& head, const std::string& element)
{
    std::string body = "[" + head;
    body.reserve(kAnswerBytes);
    if (!head.empty()) body += ',';
    while (body.size() + element.size() + 2 < kAnswerBytes) body += element + ",";
    body += element + "]";
    return body;
}

class UpdateReadMemory : public reporttest::ProjectWithService {};

TEST_F(UpdateReadMemory, AnAnswerCostsAFewTimesItsSizeWhateverItsShape)
{
    if (!TB_COUNTING_ALLOCATOR) GTEST_SKIP() << "the sanitizer's allocator replaces the counting one";
    const std::string item = R"({"Id":")" + kA + R"(","State":"Removed"})";
    struct Case {
        const char* name;
        std::string body;
        bool whole;  // a whole array, whose first item removes the texture; else a broken answer
    };
    const Case cases[] = {
        {"real items", Repeated("", item), true},
        {"numbers", Repeated(item, "0"), true},
        {"empty objects", Repeated(item, "{}"), true},
        {"one deep element", std::string(kAnswerBytes, '['), false},
        {"a deep element past the kept item", "[" + item + "," + std::string(kAnswerBytes - item.size() - 2, '['), false},
        {"a deep object", "[" + [] {
             std::string deep;
             while (deep.size() < kAnswerBytes - 8) deep += R"({"a":)";
             return deep;
         }(), false},
    };
    AddMaterial("Brick", kA);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddTexturePart(kA, reporttest::MetaText(kA, kStored));
        tbtools::ServerReply reply;
        reply.sharedBody = std::make_shared<const std::string>(c.body);
        service.OverrideReply(tbtools::TextureService::kUpdatesPath, reply);
        const std::size_t requests = service.requests().size();

        const long long before = StartPeak();
        const auto removed = UpdateService::getInstance()->UpdateTextures();
        const long long added = Peak() - before;

        ASSERT_EQ(service.requests().size(), requests + 1) << "the answer was sent";
        ASSERT_TRUE(removed.HasValue());
        // One id was sent, so one item at most is kept, whatever follows it.
        EXPECT_EQ(removed->GetSize(), c.whole ? 1u : 0u);
        EXPECT_EQ(Section(kA, "CTXT"), c.whole ? "Korvelin texture no longer available" : "Texture by the generator");
        // The body itself is held once whole, and once more while it grows; the reading adds
        // little. A whole-document parse adds 8 to 30 times the body, and so would an element
        // whose nesting had no bound.
        EXPECT_LE(added, static_cast<long long>(4 * c.body.size()))
            << "added " << added / 1048576.0 << " MiB for an answer of " << c.body.size() / 1048576.0 << " MiB";
    }
}

}  // namespace
