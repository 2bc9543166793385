#include <sched.h>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "content/art.h"
#include "content/art_canvas.h"
#include "content/art_output.h"
#include "content/sound.h"
#include "content/sound_synth.h"
#include "engine/log.h"

namespace content {
namespace art {

namespace {
// Each drawing thread has its own pointer, so recording into a task's Output needs no lock.
thread_local Output* tlsOut = nullptr;
thread_local std::vector<const Output*> tlsReadable;

// Written down, a sprite is known by -(its index + 1) until it is added to engine::Assets.
engine::SpriteId recordedId(int index) { return -(index + 1); }
// Undoes recordedId: index 4 is recorded as -5, and -(-5) - 1 gives 4 again. Index 0 becomes -1,
// so 0 stays free for "not found".
int recordedIndex(engine::SpriteId id) { return -id - 1; }

engine::SpriteId registerSprite(const std::string& name, engine::Image image, engine::Vec2 pivot, float ppu) {
    if (!tlsOut) return engine::Assets::AddSpriteFromImage(name, std::move(image), pivot, ppu);
    int i = int(tlsOut->sprites.size());
    tlsOut->sprites.push_back({name, std::move(image), pivot, ppu});
    tlsOut->steps.push_back({false, i});
    return recordedId(i);
}
}  // namespace

// The list is copied but not the Outputs it points at, so those must stay in place and unchanged
// until the next call on this thread.
void SetOutput(Output* out, const std::vector<const Output*>& readable) {
    tlsOut = out;
    tlsReadable = readable;
}

void Output::append(Output&& o) {
    // Taken before the vectors grow. With 10 sprites here already, a clip of frames {0, 1} in the
    // other output becomes {10, 11}, and its sprite step 0 becomes step 10.
    const int s0 = int(sprites.size()), c0 = int(clips.size());
    for (auto& s : o.sprites) sprites.push_back(std::move(s));
    for (auto& c : o.clips) {
        for (int& f : c.frames) f += s0;
        clips.push_back(std::move(c));
    }
    for (const Step& st : o.steps) steps.push_back({st.clip, st.index + (st.clip ? c0 : s0)});
    for (auto& c : o.sounds) sounds.push_back(std::move(c));
    o = Output{};
}

namespace {
// A clip with its frames' ids as their sprites were registered.
void AddClipOf(const Output::Clip& c, const std::vector<engine::SpriteId>& ids) {
    engine::AnimClip clip;
    clip.name = c.name;
    for (int f : c.frames) clip.frames.push_back(ids[size_t(f)]);
    clip.fps = c.fps;
    clip.loop = c.loop;
    engine::Assets::AddClip(std::move(clip));
}
}  // namespace

void Output::registerAll() {
    std::vector<engine::SpriteId> ids(sprites.size(), 0);
    for (const Step& st : steps) {
        if (!st.clip) {
            Sprite& s = sprites[size_t(st.index)];
            ids[size_t(st.index)] = engine::Assets::AddSpriteFromImage(s.name, std::move(s.image), s.pivot, s.pixelsPerUnit);
            continue;
        }
        AddClipOf(clips[size_t(st.index)], ids);
    }
    for (auto& clip : sounds) engine::Assets::AddSound(std::move(clip));
    *this = Output{};
}

// Gives a borrowed view: the pixels stay with the Output or with engine::Assets, and the rectangle
// tells which part of the image is the sprite. For a recorded sprite that is the whole image.
bool findSprite(const std::string& name, SpritePixels* out) {
    for (const Output* o : tlsReadable)
        for (const auto& s : o->sprites)
            if (s.name == name) {
                *out = {&s.image, 0, 0, s.image.width, s.image.height};
                return true;
            }
    if (tlsOut) return false;  // a group drawn on its own sees only what it was given
    const engine::SpriteDef* d = engine::Assets::GetSprite(engine::Assets::FindSprite(name));
    if (!d) return false;
    const engine::Image* img = engine::Assets::GetImage(d->texture);
    if (!img) return false;
    *out = {img, d->x, d->y, d->w, d->h};
    return true;
}

engine::SpriteId addSprite(const std::string& name, const Canvas& c, engine::Vec2 pivot, float pixelsPerUnit) {
    return registerSprite(name, c.image(), pivot, pixelsPerUnit);
}

ClipBuilder::ClipBuilder(std::string clip, float fps, bool loop, engine::Vec2 pivot, float pixelsPerUnit, bool trim)
    : clip_(std::move(clip)), fps_(fps), ppu_(pixelsPerUnit), loop_(loop), trim_(trim), pivot_(pivot) {}

engine::SpriteId ClipBuilder::add(const Canvas& frame) {
    auto [rx, ry, rw, rh] = trim_ ? frame.visibleBounds(2) : std::array<int, 4>{0, 0, frame.w, frame.h};
    engine::Image img(rw, rh);
    frame.writeTo(img, 0, 0, rx, ry, rw, rh);
    // the anchor stays where it was in the full frame (pivots are measured from the bottom)
    float ax = pivot_.x * float(frame.w), ay = (1.0f - pivot_.y) * float(frame.h);
    // With a 100 x 100 frame, pivot (0.5, 0.5) and a visible part of 40 x 50 at (20, 30), the
    // anchor (50, 50) gives x = 30 / 40 = 0.75 and y = 1 - 20 / 50 = 0.6.
    engine::Vec2 pivot{(ax - float(rx)) / float(rw), 1.0f - (ay - float(ry)) / float(rh)};
    // The number is the place in the clip, and reused frames count too: add, reuse, add makes
    // sprites _0 and _2. Other art finds frames by these names.
    std::string name = clip_ + "_" + std::to_string(frames_.size());
    engine::SpriteId id = registerSprite(name, std::move(img), pivot, ppu_);
    frames_.push_back(id);
    return id;
}

engine::SpriteId ClipBuilder::add(engine::Image frame) {
    std::string name = clip_ + "_" + std::to_string(frames_.size());
    engine::SpriteId id = registerSprite(name, std::move(frame), pivot_, ppu_);
    frames_.push_back(id);
    return id;
}

// Stores no new picture. While recording, the id must come from the Output that is set now, since
// it is only an index into it.
void ClipBuilder::reuse(engine::SpriteId sprite) { frames_.push_back(sprite); }

engine::ClipId ClipBuilder::finish() { return addClip(clip_, frames_, fps_, loop_); }

engine::ClipId addClip(const std::string& clip, const std::vector<Canvas>& frames, float fps, bool loop,
                       engine::Vec2 pivot, float pixelsPerUnit, bool trim) {
    ClipBuilder b(clip, fps, loop, pivot, pixelsPerUnit, trim);
    for (auto& f : frames) b.add(f);
    return b.finish();
}

engine::ClipId addClip(const std::string& clip, const std::vector<engine::SpriteId>& frames, float fps, bool loop) {
    if (tlsOut) {
        Output::Clip c{clip, {}, fps, loop};
        // Expects ids handed out while this same Output was set; a real id from engine::Assets
        // would turn into a negative index.
        for (engine::SpriteId f : frames) c.frames.push_back(recordedIndex(f));
        int i = int(tlsOut->clips.size());
        tlsOut->clips.push_back(std::move(c));
        tlsOut->steps.push_back({true, i});
        return -(i + 1);
    }
    engine::AnimClip c;
    c.name = clip;
    c.frames = frames;
    c.fps = fps;
    c.loop = loop;
    return engine::Assets::AddClip(std::move(c));
}

}  // namespace art

namespace {

// The groups in the order they are registered; the logo draws fish, so it waits for them.
struct Task {
    explicit Task(std::function<void()> d, std::vector<int> a = {}) : draw(std::move(d)), after(std::move(a)) {}
    std::function<void()> draw;
    std::vector<int> after;  // tasks whose output this one reads
    // Later tasks hold pointers to this, so the vector of tasks must not grow or move while
    // drawAll runs.
    art::Output out;
    bool serialize = false;
    std::string bytes;  // out serialised for the cache
    bool done = false;
};

// A task must stand in the queue after the ones it waits for. Otherwise a single thread would wait
// for work that nobody has taken, and never wake.
void drawAll(std::vector<Task>& tasks, const std::vector<int>& queue, int threads) {
    std::mutex m;
    std::condition_variable cv;
    size_t next = 0;
    auto worker = [&] {
        for (;;) {
            int t;
            {
                std::lock_guard<std::mutex> lock(m);
                if (next == queue.size()) break;
                t = queue[next++];
            }
            Task& task = tasks[size_t(t)];
            std::vector<const art::Output*> readable;
            for (int a : task.after) {
                // Taken from the queue before this one, so some thread is drawing it.
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return tasks[size_t(a)].done; });
                readable.push_back(&tasks[size_t(a)].out);
            }
            art::SetOutput(&task.out, readable);
            task.draw();
            // The calling thread works here too, and afterwards has to reach engine::Assets
            // directly again.
            art::SetOutput(nullptr);
            if (task.serialize) task.bytes = art::cache::Serialize(task.out);
            {
                // Set under the lock that the waiters check it with, so that none misses the
                // wake-up between its check and its sleep, and the finished Output is visible to
                // it.
                std::lock_guard<std::mutex> lock(m);
                task.done = true;
            }
            cv.notify_all();
        }
        art::releaseScratch();
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the caller is a worker itself: 4 threads means 3 new ones.
    for (int i = 1; i < threads; ++i) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
}

// Cores this process may run on.
int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // hardware_concurrency may answer 0 when it cannot tell, hence the lower limit of 1.
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// Writing the cache does not hold up the start: a thread writes it, joined before the next
// write, by FinishArtCacheWrites, or at exit.
class CacheWriter {
public:
    ~CacheWriter() { finish(nullptr); }
    void start(std::string path, std::string key, std::vector<std::string> chunks) {
        // Assigning to a std::thread that is still joinable ends the program, so the previous
        // write is waited for first.
        finish(nullptr);
        ok_ = false;
        error_.clear();
        thread_ = std::thread([this, path = std::move(path), key = std::move(key), chunks = std::move(chunks)] {
            ok_ = art::cache::Save(path, key, chunks, &error_);
        });
    }
    // ok_ and error_ belong to the writing thread until the join, so they are read only after it.
    // With no write under way this returns true, also on a second call after a failure was
    // reported.
    bool finish(std::string* error) {
        if (!thread_.joinable()) return true;
        thread_.join();
        if (!ok_ && error) *error = error_;
        return ok_;
    }

private:
    std::thread thread_;
    bool ok_ = false;
    std::string error_;
};

CacheWriter& cacheWriter() {
    static CacheWriter w;
    return w;
}

// The art and sounds drawn in this process, kept to be registered again into every later
// context (tests and benchmarks make many) without drawing: the pictures are shared, never
// written, so a context costs only its tables.
struct SharedArt {
    struct Sprite {
        std::string name;
        std::shared_ptr<const engine::Image> image;
        engine::Vec2 pivot;
        float pixelsPerUnit;
    };
    std::vector<Sprite> sprites;
    std::vector<art::Output::Clip> clips;
    std::vector<art::Output::Step> steps;
};
using SharedSounds = std::vector<std::shared_ptr<const engine::SoundClip>>;
struct Drawn {
    std::mutex m;
    std::shared_ptr<const SharedArt> art;
    std::shared_ptr<const SharedSounds> sounds;
};
Drawn& drawn() {
    static Drawn d;
    return d;
}

// Moves an output's pictures and sounds into shared form.
std::shared_ptr<const SharedArt> ShareArt(art::Output& o) {
    auto a = std::make_shared<SharedArt>();
    for (auto& sp : o.sprites)
        a->sprites.push_back({sp.name, std::make_shared<const engine::Image>(std::move(sp.image)), sp.pivot, sp.pixelsPerUnit});
    a->clips = std::move(o.clips);
    a->steps = std::move(o.steps);
    return a;
}
std::shared_ptr<const SharedSounds> ShareSounds(art::Output& o) {
    auto v = std::make_shared<SharedSounds>();
    for (auto& c : o.sounds) v->push_back(std::make_shared<const engine::SoundClip>(std::move(c)));
    return v;
}

// The same ids and definitions as Output::registerAll gives.
void RegisterShared(const SharedArt& a) {
    std::vector<engine::SpriteId> ids(a.sprites.size(), 0);
    for (const art::Output::Step& st : a.steps) {
        if (!st.clip) {
            const SharedArt::Sprite& s = a.sprites[size_t(st.index)];
            engine::SpriteDef d;
            d.name = s.name;
            d.w = s.image->width;
            d.h = s.image->height;
            d.texture = engine::Assets::AddSharedImage(s.name, s.image);
            d.pivot = s.pivot;
            d.pixelsPerUnit = s.pixelsPerUnit;
            ids[size_t(st.index)] = engine::Assets::AddSprite(std::move(d));
            continue;
        }
        art::AddClipOf(a.clips[size_t(st.index)], ids);
    }
}
void RegisterShared(const SharedSounds& v) {
    for (const auto& c : v) engine::Assets::AddSharedSound(c);
}

// Registers what was drawn (or read) into the current context and keeps it for the next ones.
void RegisterAndKeep(art::Output& all, bool art, bool sounds) {
    std::shared_ptr<const SharedArt> a = art ? ShareArt(all) : nullptr;
    std::shared_ptr<const SharedSounds> v = sounds ? ShareSounds(all) : nullptr;
    {
        Drawn& d = drawn();
        std::lock_guard<std::mutex> lock(d.m);
        if (a && !d.art) d.art = a;
        if (v && !d.sounds) d.sounds = v;
    }
    if (a) RegisterShared(*a);
    if (v) RegisterShared(*v);
    all = art::Output{};
}

// Registers the kept art (and sounds) when everything asked for was drawn before.
bool RegisterKept(bool art, bool sounds) {
    std::shared_ptr<const SharedArt> a;
    std::shared_ptr<const SharedSounds> v;
    {
        Drawn& d = drawn();
        std::lock_guard<std::mutex> lock(d.m);
        a = d.art;
        v = d.sounds;
    }
    if ((art && !a) || (sounds && !v)) return false;
    if (art) RegisterShared(*a);
    if (sounds) RegisterShared(*v);
    return true;
}

}  // namespace

ArtReport RegisterArt(const ArtOptions& o) {
    ArtReport report;
    const bool art = engine::Assets::FindSprite("ui_logo") == 0;
    const bool sounds = o.sounds && engine::Assets::FindSound("bg4") == 0;
    if (o.threads == 1) {
        // One after the other, straight into engine::Assets.
        if (art) {
            art::registerFish();
            art::registerCannon();
            art::registerEffects();
            art::registerBackgrounds();
            art::registerUi();
            art::releaseScratch();
        }
        if (sounds) RegisterSounds();
        return report;
    }
    // Without a cache folder (tests, benchmarks), what this process drew before is registered again.
    if (o.cacheDir.empty() && (art || sounds) && RegisterKept(art, sounds)) return report;
    const std::string path = o.cacheDir.empty() || !art || sounds != o.sounds ? std::string() : o.cacheDir + "/art.bin";
    const std::string key = path.empty() ? std::string() : art::cache::Key(sounds);
    art::Output all;
    if (!path.empty() && art::cache::Load(path, key, &all)) {
        report.fromCache = true;
        RegisterAndKeep(all, art, sounds);
        return report;
    }

    // Sounds on a thread of their own while the art is drawn.
    const bool keep = !path.empty();
    art::Output soundOut;
    std::string soundBytes;
    std::thread soundThread;
    if (sounds)
        soundThread = std::thread([&soundOut, &soundBytes, keep] {
            synth::SetSoundOutput(&soundOut.sounds);
            synth::registerEffects();
            synth::registerMusic();
            synth::SetSoundOutput(nullptr);
            if (keep) soundBytes = art::cache::Serialize(soundOut);
        });
    std::vector<std::string> chunks;
    if (art) {
        // In the order they are registered.
        std::vector<Task> tasks;
        std::vector<int> fish;
        for (int i = 0; i < art::kFishParts; ++i) {
            fish.push_back(int(tasks.size()));
            tasks.emplace_back([i] { art::registerFishPart(i); });
        }
        for (int i = 0; i < art::kCannonParts; ++i) tasks.emplace_back([i] { art::registerCannonPart(i); });
        tasks.emplace_back(art::registerEffects);
        for (int i = 0; i < 4; ++i) tasks.emplace_back([i] { art::registerBackground(i); });
        tasks.emplace_back(art::registerUiParts);
        tasks.emplace_back(art::registerLogo, fish);  // draws fish
        for (Task& t : tasks) t.serialize = keep;
        // Each waits only for tasks taken from the queue before it (the logo is last).
        std::vector<int> queue;
        for (int i = 0; i < int(tasks.size()); ++i) queue.push_back(i);
        int threads = o.threads > 0 ? o.threads : usableCores();
        threads = std::clamp(threads, 1, int(queue.size()));
        drawAll(tasks, queue, threads);
        for (int t = 0; t < int(tasks.size()); ++t) {
            all.append(std::move(tasks[size_t(t)].out));
            if (keep) chunks.push_back(std::move(tasks[size_t(t)].bytes));
        }
    }
    if (soundThread.joinable()) soundThread.join();
    all.append(std::move(soundOut));
    if (keep) {
        chunks.push_back(std::move(soundBytes));
        cacheWriter().start(path, key, std::move(chunks));
        report.cacheWriting = true;
    }
    RegisterAndKeep(all, art, sounds);
#ifdef __GLIBC__
    // The drawing threads' scratch memory went back to their own heaps; hand it to the system.
    if (art) malloc_trim(0);
#endif
    return report;
}

bool FinishArtCacheWrites(std::string* error) { return cacheWriter().finish(error); }

void RegisterArt() { RegisterArt(ArtOptions{}); }

}  // namespace content
