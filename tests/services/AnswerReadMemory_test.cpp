// What the service's answers cost in memory, the update check's and the project report's, counted
// by this program's own allocator: every allocation of the process (the local service's threads
// included) passes through the counting functions below, which hand it on to the C library's. An
// answer of 8 MiB costs a few times its size whatever its shape, flat, wide or deep, because a
// record is read one at a time, only its own members are built, and those may nest only so deep and
// hold only so many values; the members it does not read are checked and dropped. Under the
// sanitizers, whose allocators replace these, nothing is counted.
#include "services/srv_updates.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "services/sev_ProjectInfoService.hpp"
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

using korvelin::services::ProjectInfoService;
using korvelin::services::UpdateService;

const std::string kA = "5C1A9E52-7B3D-4F0E-9A61-2D8C4B7E1F03";
const std::string kStored = "2030-01-01T00:00:00Z";
const std::string kProjectA = "A0A0A0A0-1111-4222-8333-444444444444";
const std::string kProjectB = "B0B0B0B0-1111-4222-8333-444444444444";
// The in-memory answer's limit is 8 MiB; each answer stays just below it.
constexpr std::size_t kAnswerBytes = (8u << 20) - 256;

// `head`, then `element` repeated with `separator` between until the text is as large as an answer
// may be, then `tail`. The repeats are copied by doubling, a few large copies in all, so that even
// an unoptimised build makes the answers in a moment.
std::string Filled(const std::string& head, const std::string& element, const std::string& separator, const std::string& tail)
{
    const std::string unit = separator + element;
    const std::size_t units = (kAnswerBytes - head.size() - element.size() - tail.size()) / unit.size();
    const std::size_t repeats = units * unit.size();
    std::string body;
    body.reserve(head.size() + element.size() + repeats + tail.size());
    body.append(head).append(element);
    const std::size_t from = body.size();
    if (repeats > 0) body += unit;
    while (body.size() - from < repeats) body.append(body, from, std::min(body.size() - from, repeats - (body.size() - from)));
    body += tail;
    return body;
}

// `element` repeated after `head` until the array is as large as an answer may be.
std::string Repeated(const std::string& head, const std::string& element)
{
    return Filled("[" + head + (head.empty() ? "" : ","), element, ",", "]");
}

// Which of the two answers a case sends.
enum class Read { Update, Project };

class AnswerReadMemory : public testsupport::ProjectWithService {
protected:
    AnswerReadMemory()
    {
        AddMaterial("Brick", kA);
        ProjectInfoService::GetInstance()->SetConsentStatus(true);
    }

    static std::string KeptProject(const GS::Optional<API_Guid>& id) { return id.HasValue() ? id->ToUniString().ToUtf8() : "none"; }

    // Before each case: the texture as the import left it, and kProjectA kept from a report the
    // service answered as usual.
    void Prepare(Read read)
    {
        if (read == Read::Update) {
            AddTexturePart(kA, testsupport::MetaText(kA, kStored));
            return;
        }
        service.OverrideReply(tbtools::TextureService::kProjectsPath, std::nullopt);
        service.SetProjectId(kProjectA);
        ASSERT_EQ(KeptProject(ProjectInfoService::GetInstance()->GetCurrentProjectId("OnSave")), kProjectA);
    }

    // What the add-on made of the answer: "kept" when it took the answer's record (the texture
    // removed, or the answer's project id kept), "broken" when it changed nothing.
    std::string Run(Read read)
    {
        if (read == Read::Project) {
            const std::string kept = KeptProject(ProjectInfoService::GetInstance()->GetCurrentProjectId("OnSave"));
            return kept == kProjectB ? "kept" : kept == kProjectA ? "broken" : kept;
        }
        const auto removed = UpdateService::getInstance()->UpdateTextures();
        if (!removed.HasValue()) return "no request";
        const std::string comment = Section(kA, "CTXT");
        if (removed->GetSize() == 1 && comment == "Korvelin texture no longer available") return "kept";
        if (removed->IsEmpty() && comment == "Texture by the generator") return "broken";
        return std::to_string(removed->GetSize()) + " removed, comment " + comment;
    }
};

TEST_F(AnswerReadMemory, AnAnswerCostsAFewTimesItsSizeWhateverItsShape)
{
    if (!TB_COUNTING_ALLOCATOR) GTEST_SKIP() << "the sanitizer's allocator replaces the counting one";
    // Both records unfinished, so that a case can add members; and both without their opening brace.
    const std::string item = R"({"Id":")" + kA + R"(","State":"Removed")";
    const std::string project = R"({"ProjectId":")" + kProjectB + R"(")";
    const std::string itemMembers = item.substr(1);
    const std::string projectMembers = project.substr(1);
    const auto text = [](const std::string& head, const std::string& tail) {
        return head + std::string(kAnswerBytes - head.size() - tail.size(), 'x') + tail;
    };
    // Arrays within one another, as many as fit, each closed.
    const auto nested = [](const std::string& head, const std::string& tail) {
        const std::size_t levels = (kAnswerBytes - head.size() - tail.size()) / 2;
        return head + std::string(levels, '[') + std::string(levels, ']') + tail;
    };
    struct Case {
        const char* name;
        Read read;
        std::string body;
        bool kept;  // whether the answer's record is taken; else it is a broken answer
    };
    const Case cases[] = {
        {"real items", Read::Update, Repeated("", item + "}"), true},
        {"numbers", Read::Update, Repeated(item + "}", "0"), true},
        {"empty objects", Read::Update, Repeated(item + "}", "{}"), true},
        {"one deep element", Read::Update, std::string(kAnswerBytes, '['), false},
        {"a deep element past the kept item", Read::Update, Filled("[" + item + "},", "[", "", ""), false},
        {"a deep object", Read::Update, Filled("[", R"({"a":)", "", ""), false},
        // One item as large as the answer. The members it does not read are dropped as they come,
        // however wide; the values of those it reads are counted as they come; all nest only so deep.
        {"an item holding a long array", Read::Update, Filled("[" + item + R"(,"x":[)", "0", ",", "]}]"), true},
        {"an item of many members", Read::Update, Filled("[" + item + ",", R"("a":0)", ",", "}]"), true},
        {"an item of many members before its own", Read::Update, Filled("[{", R"("a":{"b":[0]})", ",", "," + itemMembers + "}]"), true},
        {"an item holding a long text", Read::Update, text("[" + item + R"(,"x":")", R"("}])"), true},
        {"an item holding a deep member", Read::Update, nested("[" + item + R"(,"x":)", "}]"), false},
        {"an item whose state holds a long array", Read::Update, Filled(R"([{"Id":")" + kA + R"(","State":[)", "0", ",", "]}]"), false},
        {"a deep array", Read::Project, std::string(kAnswerBytes, '['), false},
        {"a deep object", Read::Project, Filled("", R"({"a":)", "", ""), false},
        {"the record holding a deep array", Read::Project, Filled(project + R"(,"x":)", "[", "", ""), false},
        {"the record holding a long array", Read::Project, Filled(project + R"(,"x":[)", "0", ",", "]}"), true},
        {"the record of many members", Read::Project, Filled(project + ",", R"("a":0)", ",", "}"), true},
        {"the record of many members before its own", Read::Project, Filled("{", R"("a":{"b":[0]})", ",", "," + projectMembers + "}"), true},
        {"the record holding a long text", Read::Project, text(project + R"(,"x":")", R"("})"), true},
        // The first member of the key in any letter case is read, and counted.
        {"the record whose key in small letters holds a long array", Read::Project,
         Filled(R"({"projectid":[)", "0", ",", "]," + projectMembers + "}"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.body.size(), kAnswerBytes);
        Prepare(c.read);
        const bool update = c.read == Read::Update;
        const char* path = update ? tbtools::TextureService::kUpdatesPath : tbtools::TextureService::kProjectsPath;
        tbtools::ServerReply reply;
        reply.status = update ? 200 : 201;
        reply.sharedBody = std::make_shared<const std::string>(c.body);
        service.OverrideReply(path, reply);
        const std::size_t requests = service.requestsTo(path).size();

        const long long before = StartPeak();
        const std::string outcome = Run(c.read);
        const long long added = Peak() - before;

        ASSERT_EQ(service.requestsTo(path).size(), requests + 1) << "the answer was sent";
        // One id was sent, so one item at most is kept, whatever follows it; the project answer
        // is one record.
        EXPECT_EQ(outcome, c.kept ? "kept" : "broken");
        // The body itself is held once whole, and once more while it grows; the reading adds
        // little. A whole-document parse adds 8 to 30 times the body, and so would a record whose
        // nesting or width had no bound.
        EXPECT_LE(added, static_cast<long long>(4 * c.body.size()))
            << "added " << added / 1048576.0 << " MiB for an answer of " << c.body.size() / 1048576.0 << " MiB";
    }
}

}  // namespace
