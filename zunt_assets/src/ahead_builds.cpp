/*
 * Runs a rule's builds ahead of the cook's walk on worker threads, each build writing into its own
 * stage folder under a locked temporary root, and later moves a stage's files into their real
 * folder. One mutex and one condition variable tie the workers to the walk's thread. The walk
 * queues builds with add, ends the queue with all_added, blocks in finished for one index, takes
 * the stage's files into place and hands the empty stage back with reuse_stage. A flock on each
 * root folder lets a later cook tell a live cook's folder from one left by a killed process.
 */
#include "ahead_builds.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "build_context.hpp"
#include "file_io.hpp"
#include "path_text.hpp"
#include "transient_files.hpp"

namespace zunt::assets {

AheadBuilds::AheadBuilds(const Rule& rule, std::vector<AheadBuild> builds, StageRoot stage_root,
                         unsigned workers, unsigned threads_each)
    : rule_(rule),
      stage_root_(std::move(stage_root)),
      threads_each_(threads_each),
      builds_(std::make_move_iterator(builds.begin()), std::make_move_iterator(builds.end())) {
    // Capped at the builds queued so far, so an empty starting list starts no thread at all.
    workers = std::min<std::size_t>(workers, builds_.size());
    // Builds may start up to 16 per worker beyond walked_: with 4 workers, up to index walked_ +
    // 63; the max keeps the window at 16 when there are no workers.
    window_ = 16 * std::max(1u, workers);
    workers_.reserve(workers);
    try {
        for (unsigned i = 0; i < workers; ++i)
            workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for; with none, every build is left to
        // the walk.
        if (workers_.empty()) {
            // With no worker nothing ever starts, so stopped_ lets finished return null at once
            // instead of waiting forever.
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
    }
}

AheadBuilds::~AheadBuilds() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock so that a worker cannot test its predicate and then miss this wakeup.
        stopped_ = true;
    }
    changed_.notify_all();  // workers waiting for the walk to move on or for stages
    // Joining here keeps the mutex, the deque and the stage root alive for as long as any worker
    // still uses them.
    workers_.clear();       // joins, once they have removed the stages handed back
}

void AheadBuilds::add(AheadBuild build) {
    {
        const std::lock_guard lock(mutex_);
        builds_.push_back(std::move(build));
    }
    // One worker is enough: only one can start the single new build.
    changed_.notify_one();
}

void AheadBuilds::all_added() {
    {
        const std::lock_guard lock(mutex_);
        all_added_ = true;
    }
    // Wakes every worker, since each may now turn from waiting for builds to removing spare stages
    // or leaving.
    changed_.notify_all();
}

const AheadBuild* AheadBuilds::finished(std::size_t index) {
    std::unique_lock lock(mutex_);
    // builds_ is sorted by index because builds are added in match order, which lower_bound needs;
    // matches with no build run ahead are simply absent.
    const auto it =
        std::lower_bound(builds_.begin(), builds_.end(), index,
                         [](const AheadBuild& b, std::size_t i) { return b.index < i; });
    if (it == builds_.end() || it->index != index)
        return nullptr;
    // Moving walked_ to this build widens the window, so workers held back by it may start more
    // builds.
    walked_ = static_cast<std::size_t>(it - builds_.begin());
    changed_.notify_all();
    // Returns once the build is done, or at once when the pool has stopped before this build was
    // started.
    changed_.wait(lock, [&] { return it->done || (stopped_ && !it->started); });
    return it->done ? &*it : nullptr;
}

void AheadBuilds::work() {
    for (;;) {
        AheadBuild* build = nullptr;
        bool fresh_stage = false;
        {
            std::unique_lock lock(mutex_);
            // Not too far ahead of the walk: what waits to be taken into
            // place holds a stage and its files. Once every build has
            // started, the worker stays to remove the stages handed back.
            const auto can_start = [&] {
                // Three conditions: the pool is running, a queued build is not yet started, and it
                // lies inside the window beyond the walk.
                return !stopped_ && next_ < builds_.size() && next_ < walked_ + window_;
            };
            const auto spare_stage = [&] {
                // Spare stages are removed only once no further build can start; until then they
                // are kept for reuse.
                return (stopped_ || all_started()) && !free_stages_.empty();
            };
            changed_.wait(lock, [&] { return stopped_ || can_start() || spare_stage(); });
            if (can_start()) {
                // The pointer stays valid while later builds are added, because a deque never
                // moves its elements on push_back.
                build = &builds_[next_++];
                build->started = true;
                if (free_stages_.empty()) {
                    // Fresh stages are named 0, 1, 2 and so on; the counter only grows, so two
                    // stages never share a name.
                    build->stage = stage_root_.path() / std::to_string(stages_made_++);
                    fresh_stage = true;
                } else {
                    build->stage = std::move(free_stages_.back());
                    free_stages_.pop_back();
                }
            } else if (spare_stage()) {
                const std::filesystem::path spare = std::move(free_stages_.back());
                free_stages_.pop_back();
                // The lock is dropped before touching the file system, so the walk and other
                // workers are not held up.
                lock.unlock();
                // An empty directory; whatever fails here is left for the
                // pool's end.
                settle_transient(spare, [&] { ::rmdir(spare.c_str()); });
                continue;
            } else {
                // Reached only when the pool has stopped and no spare stage is left, which ends
                // this thread.
                return;
            }
        }
        try {
            std::error_code error;
            if (fresh_stage) {
                make_transient(build->stage, [&] {
                    return std::filesystem::create_directory(build->stage, error);
                });
            }
            // A reused stage skips creation, so error is still clear here.
            if (error) {
                build->result = fail(fmt::format("create stage {}: {}", quote_path(build->stage),
                                                 io_error_text(error.value())));
            } else {
                // For this build only, build_threads answers threads_each_ and build_note collects
                // into the build's own notes; both are restored when the scope ends.
                const BuildContextScope context(threads_each_, &build->notes);
                const auto start = std::chrono::steady_clock::now();
                // The main output goes into the stage under the planned file's name, so any
                // further files the build writes land beside it in the stage.
                build->result = rule_.build(build->input, build->stage / build->main.filename());
                build->elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now() - start);
            }
        } catch (...) {
            // The walk builds the input again in place and reports what
            // that build throws.
            build->result = fail("the build threw");
        }
        {
            const std::lock_guard lock(mutex_);
            // The result, stage, notes and elapsed are written before this lock is taken, so
            // finished reads them complete once it sees done.
            build->done = true;
        }
        changed_.notify_all();
    }
}

void AheadBuilds::reuse_stage(const std::filesystem::path& stage) {
    {
        const std::lock_guard lock(mutex_);
        free_stages_.push_back(stage);
        // While builds remain to be started, the stage just waits to be reused and no worker needs
        // waking.
        if (!all_started())
            return;
    }
    changed_.notify_one();  // a worker removes it
}

namespace {

// mkdtemp replaces the six X's appended to this prefix, and the cleanup matches names of exactly
// that length.
constexpr std::string_view kStagePrefix = "zunt_cook_";

std::filesystem::path temp_folder() {
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    // An empty path stands for no temporary folder; callers test for it with empty().
    if (error)
        return {};
    return temp;
}

// A lock on the folder itself, taken without waiting: the descriptor that
// holds it, or -1 when another process holds it or the folder is gone.
int lock_folder(const std::filesystem::path& folder) {
    // O_NOFOLLOW refuses a symbolic link in place of the folder; O_CLOEXEC keeps a spawned program
    // from inheriting the descriptor and with it the lock.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // LOCK_NB makes the call fail at once when another open descriptor holds the lock, instead of
    // waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<StageRoot> StageRoot::make() {
    const std::filesystem::path temp = temp_folder();
    if (temp.empty())
        return std::nullopt;
    // Folders left by dead cooks are cleared before this cook makes its own.
    remove_abandoned_stage_roots(temp);
    // mkdtemp rewrites the trailing XXXXXX in place, so afterwards pattern holds the path of the
    // folder it made.
    std::string pattern = (temp / (std::string(kStagePrefix) + "XXXXXX")).native();
    std::filesystem::path made;
    int lock = -1;
    make_transient(made, [&] {
        if (::mkdtemp(pattern.data()) == nullptr)
            return false;
        lock = lock_folder(pattern);
        // A folder that cannot be locked is removed at once, so make never leaves an unlocked root
        // behind.
        if (lock < 0)
            ::rmdir(pattern.c_str());
        made = pattern;
        return lock >= 0;
    });
    if (lock < 0)
        return std::nullopt;
    // The lock's descriptor moves into the StageRoot and stays held until its destructor runs.
    return StageRoot(std::move(made), lock);
}

StageRoot::StageRoot(StageRoot&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::exchange(other.lock_, -1)) {}

StageRoot::~StageRoot() {
    if (lock_ < 0)
        return;
    // The tree is removed before the lock is closed, so no other cook sees the folder unlocked
    // while it still has contents.
    settle_transient(path_, [&] {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    });
    ::close(lock_);
}

void remove_abandoned_stage_roots(const std::filesystem::path& temp_or_default) {
    // An empty argument falls back to the system's temporary folder.
    const std::filesystem::path temp = temp_or_default.empty() ? temp_folder() : temp_or_default;
    DIR* handle = temp.empty() ? nullptr : ::opendir(temp.c_str());
    if (handle == nullptr)
        return;
    std::vector<std::filesystem::path> abandoned;
    while (const dirent* entry = ::readdir(handle)) {
        const std::string_view name = entry->d_name;
        // Only names of the prefix plus exactly six characters, the shape mkdtemp produces, are
        // looked at.
        if (name.size() != kStagePrefix.size() + 6 || !name.starts_with(kStagePrefix))
            continue;
        const std::filesystem::path folder = temp / name;
        struct stat info {};
        // Only this user's folders: another user's are not ours to judge.
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        // Getting the lock shows that no live cook holds it; the lock is released at once, and the
        // folder is removed only after the scan.
        if (const int lock = lock_folder(folder); lock >= 0) {
            abandoned.push_back(folder);
            ::close(lock);
        }
    }
    ::closedir(handle);
    // Removal waits until the directory has been read and closed, so readdir never walks a folder
    // that is changing under it.
    for (const std::filesystem::path& folder : abandoned) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

Result<bool> take_into_place(const std::filesystem::path& stage, const std::filesystem::path& dir) {
    DIR* handle = ::opendir(stage.c_str());
    if (handle == nullptr)
        return fail(fmt::format("read stage {}: {}", quote_path(stage), io_error_text(errno)));
    std::vector<std::string> names;
    for (;;) {
        // A null return from readdir means either the end or an error; only errno, cleared first,
        // tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(handle);
        if (entry == nullptr)
            break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    const int read_errno = errno;
    ::closedir(handle);
    if (read_errno != 0)
        return fail(fmt::format("read stage {}: {}", quote_path(stage), io_error_text(read_errno)));
    // Sorting makes files move in a fixed name order rather than in readdir's order.
    std::sort(names.begin(), names.end());

    bool emptied = true;
    for (const std::string& name : names) {
        const std::filesystem::path from = stage / name;
        const std::filesystem::path to = dir / name;
        struct stat info {};
        // lstat makes a symbolic link count as not a plain file; that fails the whole move, and
        // any files already moved stay where they are.
        if (::lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return fail(fmt::format("{} is not a plain file", quote_path(from)));
        // RENAME_NOREPLACE fails with EEXIST instead of replacing a file; EXDEV means another file
        // system, and EINVAL or ENOSYS means the flag is not supported; all four fall through to
        // the copy.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            continue;
        if (errno != EEXIST && errno != EXDEV && errno != EINVAL && errno != ENOSYS)
            return fail(fmt::format("move {} to {}: {}", quote_path(from), quote_path(to),
                                    io_error_text(errno)));
        // The fallback reads the whole file into memory, then writes it to the destination.
        auto bytes = read_file_bytes(from);
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        if (auto written = write_file_bytes(to, *bytes); !written)
            return std::unexpected(std::move(written.error()));
        // A failed unlink is not an error; the stage is only reported as not empty.
        if (::unlink(from.c_str()) != 0)
            emptied = false;
    }
    return emptied;
}

}  // namespace zunt::assets
