// The directory store keeps what its entries decoded between walks. Every
// walk must show exactly what a walk that finds nothing kept shows, whatever
// happened to the folder in between.
#include "certstore/folder/kept_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "certstore/folder/directory_store.h"
#include "tests/support/cert_fixtures.h"

namespace {

using qs_test::TempStore;

// What a walk of the folder shows: each entry offered, with its thumbprint
// and whether it has its key, and every warning, in order.
std::string Walk(const std::string& path) {
    std::string seen;
    auto walk = certstore::OpenDirectoryStore(path, [&seen](const std::string& entry, const std::string& reason) {
                    seen += entry + ": " + reason + "\n";
                }).value_or(nullptr);
    if (!walk) return "cannot be opened\n";
    while (auto cert = walk->Next()) {
        seen += cert->Describe().entry + " " + certstore::ThumbprintText(*cert->Sha1Hash()) +
                (cert->HasPrivateKey() ? " with key\n" : " without key\n");
    }
    return seen;
}

// The same walk with nothing kept.
std::string WalkAfresh(const std::string& path) {
    certstore::ReleaseKeptEntries();
    return Walk(path);
}

// Rewrites the file in place, as an editor that does not rename does.
void Rewrite(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Two certificates with their keys whose PEM texts have the same length, so
// that rewriting one with the other keeps the file's size: the shorter text
// gets blank lines at its end, which a PEM reader passes over.
std::pair<std::string, std::string> SameSizePems() {
    const auto first = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    const auto second = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    std::string one = first.cert_pem + first.key_pem;
    std::string other = second.cert_pem + second.key_pem;
    const std::size_t size = std::max(one.size(), other.size());
    one.resize(size, '\n');
    other.resize(size, '\n');
    return {one, other};
}

struct Change {
    const char* what;
    std::function<void()> make;
};

void ExpectEveryChangeSeen(const std::string& folder, const std::vector<Change>& changes) {
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const std::string before = Walk(folder);
        ASSERT_EQ(Walk(folder), before) << "nothing changed yet";
        change.make();
        const std::string kept = Walk(folder);
        EXPECT_NE(kept, before) << "the change shows";
        EXPECT_EQ(kept, WalkAfresh(folder));
        EXPECT_EQ(Walk(folder), kept) << "and keeps showing";
    }
}

TEST(KeptEntries, EveryChangeToAWatchedFolderShowsAtTheNextWalk) {
    TempStore store;
    const auto [same_size, rewritten] = SameSizePems();
    store.WriteFile("b-rewritten.pem", same_size);
    store.AddCertificate("c-replaced.pem");
    store.AddCertificate("d-opened.pem");
    store.AddCertificate("e-removed.pem");
    const auto foreign = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    const std::string folder = store.Path();
    ExpectEveryChangeSeen(folder, {
        {"rewritten in place, same size", [&] { Rewrite(store.EntryPath("b-rewritten.pem"), rewritten); }},
        {"replaced by renaming another file over it",
         [&] {
             store.AddCertificate("new.tmp");
             ASSERT_EQ(::rename(store.EntryPath("new.tmp").c_str(), store.EntryPath("c-replaced.pem").c_str()), 0);
         }},
        {"made readable by others", [&] { ASSERT_EQ(::chmod(store.EntryPath("d-opened.pem").c_str(), 0644), 0); }},
        {"made private again", [&] { ASSERT_EQ(::chmod(store.EntryPath("d-opened.pem").c_str(), 0600), 0); }},
        {"removed", [&] { ASSERT_EQ(::unlink(store.EntryPath("e-removed.pem").c_str()), 0); }},
        {"a new entry first in name order", [&] { store.AddCertificate("a-new.pem"); }},
        {"its key replaced by a foreign one",
         [&] { Rewrite(store.EntryPath("a-new.pem"), foreign.cert_pem + qs_test::MakeCertMaterial(qs_test::ValidCert(), "").key_pem); }},
    });
}

// An entry that is a symbolic link changes with its target, and one with a
// hard link elsewhere changes through that other name, neither of which any
// notice of the folder reports: such an entry is kept only while the file's
// identity, settled when it was read, is unchanged. Its files are made
// settled first.
TEST(KeptEntries, EveryChangeToALinkedEntryShowsAtTheNextWalk) {
    TempStore store;
    TempStore elsewhere;
    const auto [same_size, rewritten] = SameSizePems();
    elsewhere.WriteFile("rewritten.pem", same_size);
    elsewhere.WriteFile("hard.pem", same_size);
    elsewhere.AddCertificate("opened.pem");
    elsewhere.AddCertificate("first.pem");
    elsewhere.AddCertificate("second.pem");
    for (const char* name : {"rewritten.pem", "opened.pem", "first.pem"}) {
        ASSERT_EQ(::symlink(elsewhere.EntryPath(name).c_str(), store.EntryPath(std::string("link-") + name).c_str()), 0);
    }
    ASSERT_EQ(::link(elsewhere.EntryPath("hard.pem").c_str(), store.EntryPath("hard.pem").c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ExpectEveryChangeSeen(store.Path(), {
        {"target rewritten in place, same size", [&] { Rewrite(elsewhere.EntryPath("rewritten.pem"), rewritten); }},
        {"target made readable by others",
         [&] { ASSERT_EQ(::chmod(elsewhere.EntryPath("opened.pem").c_str(), 0644), 0); }},
        {"link pointed elsewhere",
         [&] {
             ASSERT_EQ(::unlink(store.EntryPath("link-first.pem").c_str()), 0);
             ASSERT_EQ(::symlink(elsewhere.EntryPath("second.pem").c_str(), store.EntryPath("link-first.pem").c_str()), 0);
         }},
        {"target removed", [&] { ASSERT_EQ(::unlink(elsewhere.EntryPath("second.pem").c_str()), 0); }},
        {"hard-linked entry rewritten through its other name, same size",
         [&] { Rewrite(elsewhere.EntryPath("hard.pem"), rewritten); }},
        {"hard-linked entry made readable by others through its other name",
         [&] { ASSERT_EQ(::chmod(elsewhere.EntryPath("hard.pem").c_str(), 0644), 0); }},
    });
}

// An entry kept while it had one name, hard-linked from another folder
// afterwards: changes through the new name bring the store's folder no
// notice, yet show at the next walk.
TEST(KeptEntries, AnEntryHardLinkedAfterItWasKeptIsStillWatched) {
    TempStore store;
    TempStore elsewhere;
    const auto [same_size, rewritten] = SameSizePems();
    store.WriteFile("entry.pem", same_size);
    const std::string outside = elsewhere.EntryPath("outside.pem");
    ExpectEveryChangeSeen(store.Path(), {
        {"linked from elsewhere, then rewritten through that link, same size",
         [&] {
             ASSERT_EQ(::link(store.EntryPath("entry.pem").c_str(), outside.c_str()), 0);
             Rewrite(outside, rewritten);
         }},
        {"made readable by others through the link", [&] { ASSERT_EQ(::chmod(outside.c_str(), 0644), 0); }},
    });
}

// More notices than the kernel queues for one watcher: the notices after the
// overflow are lost, among them the one about an entry rewritten at the same
// size. The overflow itself must make the next walk trust nothing kept.
TEST(KeptEntries, AnEntryRewrittenAfterTheNoticesOverflowedShowsAtTheNextWalk) {
    long queued = 0;
    if (std::FILE* limit = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(limit, "%ld", &queued) != 1) queued = 0;
        std::fclose(limit);
    }
    if (queued <= 0 || queued > 1'000'000) GTEST_SKIP() << "the notice queue's length is unknown or very large";
    TempStore store;
    const auto [same_size, rewritten] = SameSizePems();
    store.WriteFile("entry.pem", same_size);
    const std::string before = Walk(store.Path());
    ASSERT_EQ(Walk(store.Path()), before) << "kept";

    // Names that are no entries, each made and removed: distinct notices,
    // which the kernel cannot merge into one.
    for (long i = 0; i <= queued / 2; ++i) {
        const std::string noise = store.EntryPath("noise-" + std::to_string(i) + ".txt");
        const int fd = ::open(noise.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(::unlink(noise.c_str()), 0);
    }
    Rewrite(store.EntryPath("entry.pem"), rewritten);

    const std::string after = Walk(store.Path());
    EXPECT_NE(after, before);
    EXPECT_EQ(after, WalkAfresh(store.Path()));
}

TEST(KeptEntries, AFolderReplacedOrMadeUnreadableIsSeenAtTheNextWalk) {
    TempStore parent;
    const std::string folder = parent.EntryPath("my");
    const std::string moved = parent.EntryPath("old");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    TempStore source;
    source.AddCertificate("a.pem");
    ASSERT_EQ(::rename(source.EntryPath("a.pem").c_str(), (folder + "/a.pem").c_str()), 0);
    const std::string first = Walk(folder);

    ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(Walk(folder), "") << "a new, empty folder at the same path";
    EXPECT_EQ(Walk(folder), WalkAfresh(folder));

    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    EXPECT_EQ(Walk(folder), "cannot be opened\n");
    ASSERT_EQ(::rename(moved.c_str(), folder.c_str()), 0);
    EXPECT_EQ(Walk(folder), first);
}

}  // namespace
