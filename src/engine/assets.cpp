#include "engine/assets.h"

#include <deque>
#include <memory>
#include <unordered_map>

#include "engine/context.h"

namespace engine::Assets {
namespace {
// An item is the table's own, or shared with other contexts (pictures drawn once for the
// process and registered into each game): shared ones are never written.
template <class T>
struct Entry {
    T own;
    std::shared_ptr<const T> shared;
    const T* get() const { return shared ? shared.get() : &own; }
};
template <class T>
struct Table {
    std::deque<Entry<T>> items;  // deque: pointers handed out stay valid as items are added
    std::vector<int> revisions;
    std::unordered_map<std::string, int> byName;
    int add(const std::string& name, Entry<T> item) {
        auto it = byName.find(name);
        if (it != byName.end()) {  // replacing keeps the id
            items[size_t(it->second - 1)] = std::move(item);
            revisions[size_t(it->second - 1)]++;
            return it->second;
        }
        items.push_back(std::move(item));
        revisions.push_back(0);
        int id = int(items.size());
        byName.emplace(name, id);
        return id;
    }
    int add(const std::string& name, T item) { return add(name, Entry<T>{std::move(item), nullptr}); }
    int addShared(const std::string& name, std::shared_ptr<const T> item) {
        return add(name, Entry<T>{T{}, std::move(item)});
    }
    const T* get(int id) const { return id > 0 && size_t(id) <= items.size() ? items[size_t(id - 1)].get() : nullptr; }
    int find(std::string_view name) const {
        auto it = byName.find(std::string(name));
        return it == byName.end() ? 0 : it->second;
    }
    void clear() { items.clear(); revisions.clear(); byName.clear(); }
};
struct Store {
    Table<Image> images;
    Table<SpriteDef> sprites;
    Table<AnimClip> clips;
    Table<SoundClip> sounds;
};
Store& store() { return Context::current().module<Store>(detail::Module::Assets); }
}  // namespace

TextureId AddImage(std::string_view name, Image image) { return store().images.add(std::string(name), std::move(image)); }
const Image* GetImage(TextureId id) { return store().images.get(id); }
TextureId AddSharedImage(std::string_view name, std::shared_ptr<const Image> image) {
    return store().images.addShared(std::string(name), std::move(image));
}
TextureId FindImage(std::string_view name) { return store().images.find(name); }
int ImageRevision(TextureId id) {
    auto& t = store().images;
    return id > 0 && size_t(id) <= t.revisions.size() ? t.revisions[size_t(id - 1)] : 0;
}
SpriteId AddSprite(SpriteDef def) {
    std::string n = def.name;
    return store().sprites.add(n, std::move(def));
}
SpriteId AddSpriteFromImage(std::string_view name, Image image, Vec2 pivot, float ppu) {
    SpriteDef d;
    d.name = std::string(name);
    d.w = image.width;
    d.h = image.height;
    d.texture = AddImage(name, std::move(image));
    d.pivot = pivot;
    d.pixelsPerUnit = ppu;
    return AddSprite(std::move(d));
}
const SpriteDef* GetSprite(SpriteId id) { return store().sprites.get(id); }
SpriteId FindSprite(std::string_view name) { return store().sprites.find(name); }
ClipId AddClip(AnimClip clip) {
    std::string n = clip.name;
    return store().clips.add(n, std::move(clip));
}
const AnimClip* GetClip(ClipId id) { return store().clips.get(id); }
ClipId FindClip(std::string_view name) { return store().clips.find(name); }
SoundId AddSound(SoundClip clip) {
    std::string n = clip.name;
    return store().sounds.add(n, std::move(clip));
}
SoundId AddSharedSound(std::shared_ptr<const SoundClip> clip) {
    std::string n = clip->name;
    return store().sounds.addShared(n, std::move(clip));
}
const SoundClip* GetSound(SoundId id) { return store().sounds.get(id); }
SoundId FindSound(std::string_view name) { return store().sounds.find(name); }
int ImageCount() { return int(store().images.items.size()); }
void Clear() {
    store().images.clear();
    store().sprites.clear();
    store().clips.clear();
    store().sounds.clear();
}
}  // namespace engine::Assets
