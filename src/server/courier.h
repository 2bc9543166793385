#pragma once
// The dispatcher both back ends share: one call per API path at a time, the start delay,
// the attempts and their spacing, the waiting indicator per attempt, and exactly one answer
// per send (success, the server's refusal, or the last attempt's failure; earlier failed
// attempts are silent). What goes on the wire and how an answer reads is the wire policy's:
//
//   struct Policy {
//       using Request = ...;   // api, isGet, repeat, repeatSpace and the policy's own settings
//       using Answer = ...;    // what the request's callback receives
//       static float Delay(const Request&);
//       static std::string Unsendable(const Request&);          // "" when the call may leave
//       static Answer Refused(const Request&, int32_t code, const std::string& why);
//       static std::string Build(Request&, engine::http::Request&);  // "" or why it cannot be
//       static AttemptEnd<Answer> Read(Request&, const engine::http::Response&);
//       static void Deliver(Request&, const Answer&);
//       static void ShowWait(Request&);
//       static void HideWait(Request&);
//   };
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "engine/http.h"
#include "engine/routine.h"
#include "server/http_resp_code.h"
#include "server/instance_mono_base.h"

namespace NetWork {

// What one finished exchange came to: an answer, and whether another attempt may better it.
template <class Answer>
struct AttemptEnd {
    Answer answer;
    bool retry = false;
};

template <class Derived, class Policy>
class Courier : public InstanceMonoBase<Derived> {
public:
    using Req = typename Policy::Request;
    using Answer = typename Policy::Answer;
    using Request_t = std::shared_ptr<Req>;

    // The API paths with a call in flight at the current context's dispatcher (none without
    // one). Each dispatcher keeps its own.
    struct PathsInFlight {
        bool empty() const { return !paths() || paths()->empty(); }
        size_t count(const std::string& api) const { return paths() ? paths()->count(api) : 0; }
        bool insert(const std::string& api) const { return paths() && paths()->insert(api).second; }
        void erase(const std::string& api) const {
            if (auto* p = paths()) p->erase(api);
        }
        void clear() const {
            if (auto* p = paths()) p->clear();
        }
        std::set<std::string>::const_iterator begin() const { return view().begin(); }
        std::set<std::string>::const_iterator end() const { return view().end(); }

    private:
        static const std::set<std::string>& view() {
            static const std::set<std::string> none;
            auto* p = paths();
            return p ? *p : none;
        }
        static std::set<std::string>* paths() {
            Courier* m = InstanceMonoBase<Derived>::Instance.get();
            return m ? &m->inFlight_ : nullptr;
        }
    };
    static constexpr PathsInFlight uniqueAPIs{};

    // Every call is answered once, also when it cannot leave: no dispatcher, settings it
    // cannot be sent with, or its path busy (told at once, so no caller waits for nothing).
    static void Send(const Request_t& r, bool get) {
        if (!r) return;
        Derived* m = InstanceMonoBase<Derived>::Instance.get();
        if (!m) return Refuse(r, HttpRespCode::Error, Policy::NoDispatcherText);
        if (std::string why = Policy::Unsendable(*r); !why.empty()) return Refuse(r, Policy::UnsendableCode, why);
        Courier& c = *m;
        if (!c.inFlight_.insert(r->api).second)
            return Refuse(r, HttpRespCode::BusyPath, "a call to this path is in flight");
        if (get) r->isGet = true;
        if (!m->StartCoroutine(c.RunAttempt(r))) {
            c.inFlight_.erase(r->api);
            Refuse(r, HttpRespCode::Error, Policy::NoDispatcherText);
        }
    }

protected:
    void OnDestroy() override {
        // A destroyed dispatcher drops what it had in flight, so nothing waits on its paths.
        inFlight_.clear();
    }

private:
    static void Refuse(const Request_t& r, int32_t code, const std::string& why) {
        Policy::Deliver(*r, Policy::Refused(*r, code, why));
    }

    engine::Routine RunAttempt(Request_t r) {
        if (float d = Policy::Delay(*r); d > 0) co_await engine::WaitForSeconds{d};
        r->repeat -= 1;
        engine::http::Request h;
        if (std::string bad = Policy::Build(*r, h); !bad.empty()) {
            // The settings do not change between attempts: no retry, one answer.
            Policy::HideWait(*r);
            inFlight_.erase(r->api);
            Refuse(r, HttpRespCode::SerializeFail, bad);
            co_return;
        }
        engine::Ref<Derived> self(static_cast<Derived*>(this));
        engine::http::Send(std::move(h), [self, r](const engine::http::Response& resp) {
            // A dispatcher gone with its world took its paths with it.
            if (Derived* m = self.get()) m->OnRequestFinished(r, resp);
        });
        Policy::ShowWait(*r);
    }

    engine::Routine Retry(Request_t r) {
        Policy::ShowWait(*r);
        inFlight_.insert(r->api);
        if (r->repeatSpace > 0) co_await engine::WaitForSeconds{r->repeatSpace};
        co_await RunAttempt(r);
    }

    std::set<std::string> inFlight_;  // API paths with a call in flight

public:
    // One attempt's exchange ended: retried, or the call's one answer delivered.
    void OnRequestFinished(const Request_t& r, const engine::http::Response& resp) {
        Policy::HideWait(*r);
        inFlight_.erase(r->api);
        auto end = Policy::Read(*r, resp);
        if (end.retry && r->repeat >= 1 && this->StartCoroutine(Retry(r))) return;
        inFlight_.erase(r->api);
        Policy::Deliver(*r, end.answer);
    }
};

}  // namespace NetWork
