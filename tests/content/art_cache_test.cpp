// The art drawn on several threads, and read back from the cache, is exactly the art drawn one
// group after the other (same names, numbers, rectangles, pivots, pixels, clips and sounds); a
// damaged, truncated or foreign cache file is ignored and written again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "content/art.h"
#include "content/art_output.h"
#include "engine/assets.h"
#include "engine/context.h"

using namespace engine;

namespace {

// Everything registered, in id order.
struct Snapshot {
    std::vector<SpriteDef> sprites;
    std::vector<const Image*> images;
    std::vector<AnimClip> clips;
    std::vector<SoundClip> sounds;
    std::vector<std::vector<uint8_t>> pixels;

    static Snapshot Take() {
        Snapshot s;
        // Ids run from 1 without gaps, so the first one that finds nothing ends the list.
        for (SpriteId id = 1; const SpriteDef* d = Assets::GetSprite(id); ++id) {
            s.sprites.push_back(*d);
            const Image* img = Assets::GetImage(d->texture);
            // The pixels are copied so that the snapshot still holds them after Assets::Clear. A
            // sprite without an image gets an empty entry, which keeps pixels[i] matched to
            // sprites[i].
            s.pixels.push_back(img ? img->pixels : std::vector<uint8_t>{});
        }
        for (ClipId id = 1; const AnimClip* c = Assets::GetClip(id); ++id) s.clips.push_back(*c);
        for (SoundId id = 1; const SoundClip* c = Assets::GetSound(id); ++id) s.sounds.push_back(*c);
        return s;
    }
};

// A failed ASSERT leaves only this function, not the calling test. The sizes are asserted because
// the loops index both sides by the same number.
void expectSame(const Snapshot& a, const Snapshot& b) {
    ASSERT_EQ(a.sprites.size(), b.sprites.size());
    for (size_t i = 0; i < a.sprites.size(); ++i) {
        const SpriteDef &x = a.sprites[i], &y = b.sprites[i];
        // Asserted rather than expected: once the order is shifted, every later pair would differ
        // too and bury the first mismatch.
        ASSERT_EQ(x.name, y.name) << "sprite " << i + 1;
        EXPECT_EQ(x.texture, y.texture) << x.name;
        EXPECT_TRUE(x.x == y.x && x.y == y.y && x.w == y.w && x.h == y.h) << x.name;
        EXPECT_TRUE(x.pivot.x == y.pivot.x && x.pivot.y == y.pivot.y && x.pixelsPerUnit == y.pixelsPerUnit) << x.name;
        // Compared inside EXPECT_TRUE so that a failure prints the sprite's name and not two whole
        // pixel buffers. The samples below are treated the same way.
        EXPECT_TRUE(a.pixels[i] == b.pixels[i]) << x.name << ": other pixels";
    }
    ASSERT_EQ(a.clips.size(), b.clips.size());
    for (size_t i = 0; i < a.clips.size(); ++i) {
        EXPECT_EQ(a.clips[i].name, b.clips[i].name);
        EXPECT_EQ(a.clips[i].frames, b.clips[i].frames) << a.clips[i].name;
        EXPECT_EQ(a.clips[i].fps, b.clips[i].fps) << a.clips[i].name;
        EXPECT_EQ(a.clips[i].loop, b.clips[i].loop) << a.clips[i].name;
    }
    ASSERT_EQ(a.sounds.size(), b.sounds.size());
    for (size_t i = 0; i < a.sounds.size(); ++i) {
        EXPECT_EQ(a.sounds[i].name, b.sounds[i].name);
        EXPECT_EQ(a.sounds[i].sampleRate, b.sounds[i].sampleRate);
        EXPECT_EQ(a.sounds[i].music, b.sounds[i].music);
        EXPECT_TRUE(a.sounds[i].samples == b.sounds[i].samples) << a.sounds[i].name;
    }
}

class ArtCache : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Drawn once, in a context of its own; the snapshot keeps a copy of everything.
        Context context;
        Context::Scope scope(context);
        content::ArtOptions serial;
        serial.threads = 1;
        serial.sounds = true;
        content::RegisterArt(serial);
        reference_ = new Snapshot(Snapshot::Take());
    }
    static void TearDownTestSuite() {
        delete reference_;
        reference_ = nullptr;
    }
    void SetUp() override {
        char tmpl[] = "/tmp/fishgame-art-cache-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        content::FinishArtCacheWrites();
        std::filesystem::remove_all(dir_);
    }
    content::ArtReport registerFresh(int threads = 0) {
        Assets::Clear();
        content::ArtOptions o;
        o.threads = threads;
        o.sounds = true;
        o.cacheDir = dir_;
        return content::RegisterArt(o);
    }
    std::string file() const { return dir_ + "/art.bin"; }
    static Snapshot* reference_;
    std::string dir_;
    Context context_;
    Context::Scope scope_{context_};
};
Snapshot* ArtCache::reference_ = nullptr;

TEST_F(ArtCache, ThreadsAndTheCacheGiveTheSerialResult) {
    // Without a lower bound, two empty registries would compare as equal and the test would prove
    // nothing.
    ASSERT_GT(reference_->sprites.size(), 200u);
    ASSERT_FALSE(reference_->sounds.empty());
    for (int threads : {2, 3, 0}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        // The previous round left a cache file behind; with it in place this round would read
        // instead of draw.
        std::filesystem::remove(file());
        content::ArtReport drawn = registerFresh(threads);
        EXPECT_FALSE(drawn.fromCache);
        EXPECT_TRUE(drawn.cacheWriting);
        expectSame(Snapshot::Take(), *reference_);
        std::string why;
        // The file has to be complete before the next registration, which is expected to read it.
        ASSERT_TRUE(content::FinishArtCacheWrites(&why)) << why;
        content::ArtReport read = registerFresh(threads);
        EXPECT_TRUE(read.fromCache);
        EXPECT_FALSE(read.cacheWriting);
        expectSame(Snapshot::Take(), *reference_);
    }
}

TEST_F(ArtCache, DamagedFilesAreIgnoredAndWrittenAgain) {
    registerFresh();
    ASSERT_TRUE(content::FinishArtCacheWrites());
    std::string good;
    {
        std::ifstream f(file(), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(f), {});
    }
    // A large file also makes sure that the fixed offsets used by the damages below fall inside
    // it.
    ASSERT_GT(good.size(), 1000000u);
    struct Damage {
        const char* name;
        // The text is passed by value, so each damage changes its own copy and the good file stays
        // intact for the next one.
        std::function<std::string(std::string)> apply;
    } damages[] = {
        {"empty", [](std::string) { return std::string(); }},
        {"not a cache", [](std::string) { return std::string("art cache? no, a shopping list\n"); }},
        {"cut in half", [](std::string s) { return s.substr(0, s.size() / 2); }},
        {"one byte short", [](std::string s) { return s.substr(0, s.size() - 1); }},
        {"one byte more", [](std::string s) { return s + "x"; }},
        {"header only", [](std::string s) { return s.substr(0, 200); }},
        {"a pixel changed", [](std::string s) { s[s.size() / 3] ^= 0x10; return s; }},
        {"a sample changed", [](std::string s) { s[s.size() - 9] ^= 0x01; return s; }},
        {"the key changed", [](std::string s) { s[13] ^= 0x20; return s; }},
        {"a length changed", [](std::string s) {
             s[8 + 4 + content::art::cache::Key(true).size() + 4] ^= 0x01;
             return s;
         }},
    };
    const std::string key = content::art::cache::Key(true);
    content::art::Output out;
    // The untouched file loads with this key, so the refusals in the loop come from the damage and
    // not from a wrong path or key.
    ASSERT_TRUE(content::art::cache::Load(file(), key, &out));
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        {
            std::ofstream f(file(), std::ios::binary | std::ios::trunc);
            std::string bad = d.apply(good);
            f.write(bad.data(), std::streamsize(bad.size()));
        }
        content::art::Output o;
        // One placeholder sprite marks the output. If Load filled it step by step and gave up
        // halfway, the size would no longer be 1.
        o.sprites.resize(1);
        EXPECT_FALSE(content::art::cache::Load(file(), key, &o));
        EXPECT_EQ(o.sprites.size(), 1u) << "a failed read leaves the output alone";
        // All damages are tried on Load, but only these two go on to a full redraw: one changes
        // the file's length, the other keeps the length and alters a byte.
        if (std::string(d.name) != "cut in half" && std::string(d.name) != "a pixel changed") continue;
        // The game draws the art again and writes the file again.
        content::ArtReport r = registerFresh();
        EXPECT_FALSE(r.fromCache);
        EXPECT_TRUE(r.cacheWriting);
        expectSame(Snapshot::Take(), *reference_);
        ASSERT_TRUE(content::FinishArtCacheWrites());
        EXPECT_TRUE(registerFresh().fromCache) << "not written again";
        expectSame(Snapshot::Take(), *reference_);
    }
    // Missing altogether.
    std::filesystem::remove(file());
    EXPECT_FALSE(content::art::cache::Load(file(), key, &out));
    // A cache of another build (another key) is not read either.
    content::art::Output other;
    // Save itself writes this file, so it is well formed and the key is the reason it has to be
    // refused.
    ASSERT_TRUE(content::art::cache::Save(file(), "another build", {content::art::cache::Serialize(other)}, nullptr));
    EXPECT_FALSE(registerFresh().fromCache);
    expectSame(Snapshot::Take(), *reference_);
}

// Once a file has passed, a start reads its header and skips the groups' hashes; a group
// damaged in place (its modification time even set back) is found by its hash, refused, and
// the art drawn and written again.
TEST_F(ArtCache, ADamagedGroupIsFoundWithoutHashingEveryStart) {
    registerFresh();
    ASSERT_TRUE(content::FinishArtCacheWrites());
    const std::string key = content::art::cache::Key(true);
    bool hashed = false;
    content::art::Output out;
    ASSERT_TRUE(content::art::cache::Load(file(), key, &out, &hashed));
    EXPECT_TRUE(hashed) << "a file never checked is hashed";
    content::art::Output again;
    ASSERT_TRUE(content::art::cache::Load(file(), key, &again, &hashed));
    EXPECT_FALSE(hashed) << "an unchanged file is not hashed again";
    EXPECT_EQ(again.sprites.size(), out.sprites.size());

    struct stat before {};
    ASSERT_EQ(stat(file().c_str(), &before), 0);
    {
        // Two thirds in: a group's pixels, not the header; the file stays the same inode.
        std::fstream f(file(), std::ios::binary | std::ios::in | std::ios::out);
        f.seekg(std::streamoff(before.st_size * 2 / 3));
        char c = 0;
        f.read(&c, 1);
        c ^= 0x04;
        f.seekp(std::streamoff(before.st_size * 2 / 3));
        f.write(&c, 1);
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file().c_str(), times, 0), 0);
    content::art::Output damaged;
    EXPECT_FALSE(content::art::cache::Load(file(), key, &damaged, &hashed));
    EXPECT_TRUE(hashed);
    EXPECT_TRUE(damaged.sprites.empty()) << "a failed read leaves the output alone";

    content::ArtReport r = registerFresh();
    EXPECT_FALSE(r.fromCache);
    expectSame(Snapshot::Take(), *reference_);
    ASSERT_TRUE(content::FinishArtCacheWrites());
    EXPECT_TRUE(registerFresh().fromCache);
    expectSame(Snapshot::Take(), *reference_);
}

TEST_F(ArtCache, AFolderThatCannotBeWrittenOnlyCostsTheCache) {
    dir_ += "/file-in-the-way";
    std::ofstream(dir_) << "x";  // the cache folder is a file: nothing can be written under it
    content::ArtReport r = registerFresh();
    EXPECT_FALSE(r.fromCache);
    std::string why;
    // A failed write shows up only here, with its reason. Registration has already succeeded, and
    // the art is compared as usual below.
    EXPECT_FALSE(content::FinishArtCacheWrites(&why));
    EXPECT_FALSE(why.empty());
    expectSame(Snapshot::Take(), *reference_);
    // Back to the temporary folder itself, so that TearDown removes all of it and not just the
    // file inside.
    dir_.resize(dir_.size() - std::string("/file-in-the-way").size());
}

// The game's own variable wins and is used as it stands, while the other two get a subfolder. An
// empty value counts as unset, and with nothing set the result is empty.
TEST(ArtCacheFolder, FromTheEnvironment) {
    struct Case {
        const char *own, *xdg, *home, *expect;
    } cases[] = {
        {"/c/own", "/c/xdg", "/home/p", "/c/own"},
        {nullptr, "/c/xdg", "/home/p", "/c/xdg/fishgame"},
        {"", "/c/xdg", "/home/p", "/c/xdg/fishgame"},
        {nullptr, nullptr, "/home/p", "/home/p/.cache/fishgame"},
        {nullptr, "", "/home/p", "/home/p/.cache/fishgame"},
        {nullptr, nullptr, nullptr, ""},
    };
    auto keep = [](const char* n) {
        // The value is copied because a later setenv may invalidate the pointer. The flag tells an
        // unset variable from an empty one, so that each can be put back as it was.
        const char* v = std::getenv(n);
        return std::pair<std::string, bool>(v ? v : "", v != nullptr);
    };
    auto own = keep("FISHGAME_CACHE_DIR"), xdg = keep("XDG_CACHE_HOME"), home = keep("HOME");
    auto set = [](const char* n, const char* v) { v ? setenv(n, v, 1) : unsetenv(n); };
    for (const auto& c : cases) {
        set("FISHGAME_CACHE_DIR", c.own);
        set("XDG_CACHE_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(content::DefaultArtCacheDir(), c.expect);
    }
    auto restore = [&](const char* n, const std::pair<std::string, bool>& v) { set(n, v.second ? v.first.c_str() : nullptr); };
    // The environment belongs to the whole process, so tests that run later would otherwise see
    // the last row of the table, with HOME unset.
    restore("FISHGAME_CACHE_DIR", own);
    restore("XDG_CACHE_HOME", xdg);
    restore("HOME", home);
}

}  // namespace
