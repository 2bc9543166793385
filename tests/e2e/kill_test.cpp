// The player's store survives kill -9 at any moment of play: shots, catches, level-ups, item
// purchases and uses. A child process (a fresh run of this program) plays the room "Play" on a
// real settings file in step with this test and is killed at a random moment; the store must
// open intact and hold, for every key, a value the game had during the last second before the
// kill.
// The disk works in real time (a sync can take milliseconds), so the last second before the
// kill is played at 60 frames a second of real time; the frames before it go as fast as they
// can.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cannon/gun_control.h"
#include "content/play_scene.h"
#include "economy/ui_text_spawm_control.h"
#include "engine/input.h"
#include "engine/render.h"
#include "store/settings.h"
#include "store/transaction.h"
#include "engine/testing.h"
#include "items/items.h"

#include "bot.h"
#include "support/child_process.h"

using namespace engine;
using engine::testing::Harness;
using fishgame::testing::ChildArg;
using fishgame::testing::ChildProcess;
namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 900;  // 15 s of play
constexpr int kLastSecond = 60;

const char* const kIntKeys[] = {"gold", "level", "itemx2", "itemx3", "itemcamap", "itemmuc", "itemnt", "itembom"};

// Every key's value after a frame (absent: nullopt); EXP as its bits.
struct Values {
    std::vector<std::optional<int64_t>> v;
    bool operator==(const Values&) const = default;
};

Values Read() {
    Values out;
    for (const char* k : kIntKeys)
        out.v.push_back(store::Settings::HasKey(k) ? std::optional<int64_t>(store::Settings::GetInt(k)) : std::nullopt);
    out.v.push_back(store::Settings::HasKey("EXP") ? std::optional<int64_t>(std::bit_cast<uint32_t>(store::Settings::GetFloat("EXP")))
                                            : std::nullopt);
    return out;
}

// One frame of a busy player: a tap at a fish every few frames, a big catch now and then (a
// level-up every second or two), an item bought every 45 frames and one used every 90.
struct Player {
    Harness& h;
    e2e::Bot bot;
    std::vector<ButtonBuyControl*> shop;
    ItemControl* items = nullptr;

    explicit Player(Harness& harness) : h(harness) {
        content::RegisterPlay();
        h.LoadScene("Play");
        h.Step();
        auto panels = FindObjectsOfType<ItemControl>();
        items = panels.empty() ? nullptr : panels[0];
        if (items && items->shop.get())
            for (ButtonBuyControl* b : items->shop->GetComponentsInChildren<ButtonBuyControl>(true)) shop.push_back(b);
    }

    void frame(int i) {
        if (i % 4 == 0 && bot.pickTarget()) {
            Vec2 w = bot.aim();
            Vec3 s = Camera::main()->WorldToScreenPoint({w.x, w.y, 0});
            h.PointerDown({s.x, s.y});
        } else if (i % 4 == 1) {
            h.PointerUp(Input::mousePosition());
        }
        if (i % 20 == 7)
            if (UiTextSpawmControl* ledger = UiTextSpawmControl::Instance.get()) ledger->CallTextEff({0, 0, 0}, 400);
        if (i % 45 == 11 && !shop.empty()) shop[size_t(i / 45) % shop.size()]->Click();
        if (i % 90 == 50 && items) {
            switch (i / 90 % 4) {
                case 0: items->ItemX2(); break;
                case 1: items->DestroyCaMap(); break;
                case 2: items->DestroyMuc(); break;
                default: items->DestroyAll(); break;
            }
            if (items->shop.get()) items->closeShop();
        }
        h.Step();
    }
};

std::vector<Values> Reference() {
    std::vector<Values> out;
    Harness h;
    store::Settings::SetInt("gold", 5000);
    Player p(h);
    out.push_back(Read());
    for (int i = 0; i < kFrames; ++i) {
        p.frame(i);
        out.push_back(Read());
    }
    return out;
}

bool readAll(int fd, void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

TEST(KillNine, TheStoreIsIntactAndNoValueGoesBackMoreThanTheLastSecond) {
    engine::Context context;  // the store the parent reads each killed game's file with
    engine::Context::Scope scope(context);
    const std::vector<Values> ref = Reference();
    ASSERT_EQ(ref.size(), size_t(kFrames) + 1);
    // The run is busy enough to prove something: levels rose, items were bought and used.
    EXPECT_GE(*ref.back().v[1], 5);
    int purchases = 0, uses = 0;
    for (size_t f = 1; f < ref.size(); ++f)
        for (size_t k = 2; k < 8; ++k) {
            int64_t before = ref[f - 1].v[k].value_or(0), after = ref[f].v[k].value_or(0);
            purchases += after > before;
            uses += after < before;
        }
    EXPECT_GE(purchases, 10);
    EXPECT_GE(uses, 3);

    std::string tmpl = (fs::temp_directory_path() / "kill-nine-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    fs::path dir = tmpl;
    std::mt19937 random(20261224);
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(trial);
        fs::path folder = dir / std::to_string(trial);
        fs::create_directories(folder);
        std::string path = (folder / "settings.db").string();
        int stopAt = std::uniform_int_distribution<int>(1, kFrames - 2)(random);
        int delayUs = std::uniform_int_distribution<int>(0, 400)(random);

        int report[2], ack[2];
        ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(ack, O_CLOEXEC), 0);
        ChildProcess child("KillNineChild.Play", {{"SETTINGS", path}}, {{report[1], 3}, {ack[0], 4}});
        ::close(report[1]);
        ::close(ack[0]);
        ASSERT_TRUE(child.ok()) << child.error();
        int played = 0;
        char go = 1;
        // Frames in step up to stopAt; the kill lands somewhere inside the next one.
        auto frameStart = std::chrono::steady_clock::now();
        auto nextFrame = [&] {
            if (played >= stopAt - kLastSecond) {
                frameStart += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(frameStart);
            } else {
                frameStart = std::chrono::steady_clock::now();
            }
            return ::write(ack[1], &go, 1) == 1;
        };
        while (played < stopAt) {
            ASSERT_TRUE(nextFrame()) << child.Describe(child.Wait());
            ASSERT_TRUE(readAll(report[0], &played, sizeof played)) << child.Describe(child.Wait());
        }
        ASSERT_TRUE(nextFrame()) << child.Describe(child.Wait());
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delayUs);
        while (std::chrono::steady_clock::now() < until) {
        }
        child.Kill(SIGKILL);
        int status = child.Wait();
        ::close(report[0]);
        ::close(ack[1]);
        ASSERT_TRUE(WIFSIGNALED(status)) << child.Describe(status);
        const int last = played + 1;  // the frame the kill interrupted (or just finished)

        LogCapture log;
        ASSERT_TRUE(store::Settings::Open(path));
        EXPECT_TRUE(store::Settings::IsWritable());
        for (const LogLine& l : log.lines()) EXPECT_NE(l.level, LogLevel::Error) << l.text;
        for (const auto& e : fs::directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find("corrupt"), std::string::npos);
        char* err = nullptr;
        std::string integrity;
        sqlite3_exec(
            store::Settings::Connection(), "PRAGMA integrity_check",
            [](void* out, int, char** cols, char**) {
                *static_cast<std::string*>(out) += cols[0] ? cols[0] : "";
                return 0;
            },
            &integrity, &err);
        sqlite3_free(err);
        EXPECT_EQ(integrity, "ok");

        Values stored = Read();
        for (size_t k = 0; k < stored.v.size(); ++k) {
            bool recent = false;
            for (int f = std::max(0, last - kLastSecond); f <= std::min(last, kFrames) && !recent; ++f)
                recent = ref[size_t(f)].v[k] == stored.v[k];
            std::string near;
            for (int f = std::max(0, last - 3); f <= std::min(last + 1, kFrames); ++f)
                near += " " + std::to_string(ref[size_t(f)].v[k].value_or(-1));
            int lastSeen = -1;
            for (int f = 0; f <= kFrames; ++f)
                if (ref[size_t(f)].v[k] == stored.v[k]) lastSeen = f;
            EXPECT_TRUE(recent) << "key " << (k < 8 ? kIntKeys[k] : "EXP") << " after a kill in frame " << last
                                << ": stored " << stored.v[k].value_or(-1) << ", the game had" << near
                                << "; last equal at frame " << lastSeen;
        }
        store::Settings::Close();
        store::Settings::DeleteAll();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The child (a fresh run of this program): plays on the parent's settings file in step with
// it, one frame per acknowledgement on descriptor 4, reporting each frame played on 3, until
// the parent kills it.
TEST(KillNineChild, Play) {
    const char* path = ChildArg("SETTINGS");
    if (!path) GTEST_SKIP() << "the child process of the kill test";
    const int report = 3, ack = 4;
    Harness h;
    ASSERT_TRUE(store::Settings::Open(path));
    store::Settings::SetInt("gold", 5000);
    Player p(h);
    for (int i = 0; i < kFrames; ++i) {
        char go = 0;
        if (!readAll(ack, &go, 1)) break;
        p.frame(i);
        int done = i + 1;  // frames played
        if (::write(report, &done, sizeof done) != sizeof done) break;
    }
}

}  // namespace
