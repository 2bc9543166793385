/*
 * Builds the HTML pages of the sandbox as strings, from the order or values passed in, and changes
 * no state. Head opens the document and its card box, and kFoot must close them at the end of each
 * page. Open decides whether a page offers forms or the closed notice. The forms post the order
 * number back to the paths under /pages, and SecurePageScript fills in and submits the form that
 * SecurePage writes, so those two share element ids.
 */
#include "pages.h"

namespace sandbox {

// Handles the characters that matter in text and in quoted attributes. It works in one pass over
// the input, so the ampersands it adds are not escaped again, but calling it twice on the same
// text would do that. Other bytes pass unchanged, which keeps UTF-8 intact.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

// Takes a plain title and escapes it here, so callers must not.
std::string Head(std::string_view title) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
           HtmlEscape(title) +
           "</title><style>body{font-family:sans-serif;background:#f4f6fa;margin:0;padding:2em;color:#1b2a3a}"
           ".card{max-width:28em;margin:auto;background:#fff;border-radius:8px;padding:1.5em;"
           "box-shadow:0 2px 8px #0002}button{font-size:1.1em;padding:.6em 1.4em;margin:.4em .4em 0 0;"
           "border-radius:6px;border:0;cursor:pointer}.pay{background:#1f5fbf;color:#fff}"
           ".cancel{background:#ddd}input{font-size:1.1em;padding:.4em;width:8em}"
           ".note{color:#667;font-size:.9em}</style></head><body><div class=\"card\">";
}

const char* kFoot = "</div></body></html>\n";

// The result is already escaped and goes into the page as it is. The amount is text and is shown
// without rounding or reformatting.
std::string Amount(const PageOrder& o) { return HtmlEscape(o.amount) + " " + HtmlEscape(o.currency); }

std::string Closed(const PageOrder& o) {
    return "<p id=\"closed\">This order is closed (state " + std::to_string(o.status) + ").</p>";
}

// Two separate forms, because each button posts to its own path. The order number travels in a
// hidden field, escaped once for both.
std::string PayCancelForms(const PageOrder& o) {
    std::string no = HtmlEscape(o.order_no);
    return "<form id=\"pay-form\" method=\"post\" action=\"/pages/pay\"><input type=\"hidden\" name=\"order\" value=\"" +
           no + "\"><button id=\"pay-now\" class=\"pay\" type=\"submit\">Pay now</button></form>"
                "<form id=\"cancel-form\" method=\"post\" action=\"/pages/cancel\"><input type=\"hidden\" "
                "name=\"order\" value=\"" +
           no + "\"><button id=\"cancel\" class=\"cancel\" type=\"submit\">Cancel</button></form>";
}

// States 0 and 1 can still be paid or cancelled; any other value makes the pages show the closed
// notice, so reloading a page then offers no buttons.
bool Open(const PageOrder& o) { return o.status == 0 || o.status == 1; }

}  // namespace

std::string CheckoutPage(const PageOrder& o) {
    std::string s = Head("Sandbox checkout");
    s += "<h1>Sandbox checkout</h1><p>Order <b id=\"order\">" + HtmlEscape(o.order_no) + "</b></p>";
    s += "<p>Amount <b id=\"amount\">" + Amount(o) + "</b></p>";
    s += Open(o) ? PayCancelForms(o) : Closed(o);
    s += "<p class=\"note\">A test page of the local sandbox: no money moves.</p>";
    return s + kFoot;
}

std::string BrowserPage(const PageOrder& o) {
    std::string s = Head("Sandbox card payment");
    s += "<h1>Card payment</h1><p>Order <b id=\"order\">" + HtmlEscape(o.order_no) + "</b></p>";
    s += "<p>Amount <b id=\"amount\">" + Amount(o) + "</b></p>";
    s += Open(o) ? PayCancelForms(o) : Closed(o);
    s += "<p class=\"note\">Return to the game when you are done.</p>";
    return s + kFoot;
}

// The ids code and secure-form are looked up by SecurePageScript, so renaming one here means
// renaming it there. For a closed order neither exists, and the script answers 'no form'.
std::string SecurePage(const PageOrder& o) {
    std::string s = Head("Card issuer check");
    s += "<h1>Card issuer check</h1><p>Order <b id=\"order\">" + HtmlEscape(o.order_no) + "</b>, amount <b id=\"amount\">" +
         Amount(o) + "</b></p>";
    if (Open(o)) {
        s += "<form id=\"secure-form\" method=\"post\" action=\"/pages/secure/submit\"><input type=\"hidden\" "
             "name=\"order\" value=\"" +
             HtmlEscape(o.order_no) +
             "\"><label>Code <input id=\"code\" name=\"code\" autocomplete=\"off\" inputmode=\"numeric\"></label> "
             "<button id=\"secure-submit\" class=\"pay\" type=\"submit\">Submit</button></form>";
        s += "<p class=\"note\">Test code: " + std::string(kSecureCode) + ". Any other code declines.</p>";
    } else {
        s += Closed(o);
    }
    return s + kFoot;
}

// The result appears twice: in data-result, where a program can read it without parsing the
// heading, and in the heading itself, so paid reads as Payment paid.
std::string ReturnPage(std::string_view orderNo, std::string_view result, int status) {
    std::string s = Head("Payment finished");
    s += "<h1 id=\"result\" data-result=\"" + HtmlEscape(result) + "\">Payment " + HtmlEscape(result) + "</h1>";
    s += "<p>Order <b id=\"order\">" + HtmlEscape(orderNo) + "</b>, state <b id=\"state\">" + std::to_string(status) +
         "</b>.</p><p class=\"note\">You can close this page.</p>";
    return s + kFoot;
}

std::string MissingOrderPage() {
    return Head("No such order") + "<h1>No such order</h1>" + kFoot;
}

// url must not end in a slash, since the paths are appended to it directly.
std::string IndexPage(std::string_view url) {
    std::string s = Head("fish-sandbox");
    s += "<h1>fish-sandbox</h1><p>Game server API at <code>" + HtmlEscape(url) + "/api</code>, pay center at <code>" +
         HtmlEscape(url) + "/api/v1</code>, controls at <code>" + HtmlEscape(url) + "/sandbox</code>.</p>";
    return s + kFoot;
}

// Defines the function all() but does not call it; whoever loads the script does that and gets
// 'submitted' or 'no form' back. The code is placed in a single-quoted literal unescaped, so
// kSecureCode must not contain a quote or a backslash.
std::string SecurePageScript() {
    // The form type's submit(), which no element of a page can hide.
    return "function all(){var c=document.getElementById('code');var f=document.getElementById('secure-form');"
           "if(!c||!f){return 'no form';}c.value='" +
           std::string(kSecureCode) + "';HTMLFormElement.prototype.submit.call(f);return 'submitted';}";
}

}  // namespace sandbox
