#pragma once
// Class-wide utilities shared by the server client and the payment code. A namespace rather
// than a class, so the payment side can add its own (user id, notifications) beside these.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/local_clock.h"

namespace NetWork::HelperFuncs {

inline constexpr std::string_view DistinctIdTable = "0123456789abcdefghijklmnopqrstuvwxyz";
// Compressed answers come from the network: they may not inflate past this.
inline constexpr std::size_t MaxUnzippedBytes = std::size_t(16) << 20;

// Whole milliseconds of the local wall clock since 1970-01-01 00:00, ties to even.
std::string GetTimeStamp();
std::string GetTimeStamp(LocalWallClock now);
// "yyyy-M-d-<time stamp>-<six random digits>-<userId>", the random part from RandomCenter.
std::string GenerateOrderId(int32_t userId);
std::string GenerateOrderId(int32_t userId, LocalWallClock now);
// n characters of DistinctIdTable drawn from the engine's global random source; "" for n <= 0.
std::string CreateRandomIds(int n);

// Price text: cut to four decimals, ceiling in whole cents, then without zero decimals
// (5, 9.9, 9.99).
std::string AutoDoubleCash(double value);

bool IsEmailString(std::string_view email);

// Filters of the masked input fields: one UTF-16 character, true when it is allowed.
bool IsNumberChar(char16_t c);
bool IsLetterNumberChar(char16_t c);
bool IsEnNameChar(char16_t c);
bool IsCountryCodeChar(char16_t c);
bool IsStateChar(char16_t c);
bool IsCityChar(char16_t c);
bool IsPhoneNumberChar(char16_t c);
bool IsCardNumberChar(char16_t c);
bool IsCardDateChar(char16_t c);
bool IsEmailChar(char16_t c);
// `text` is the field's current text: one "." and one "$" at most.
bool IsCashChar(std::string_view text, char16_t c);
bool IsCashCharNoMark(std::string_view text, char16_t c);

// Base64 of the zlib stream (level 6) of the text; "" for "" or on failure (logged).
std::string ZipCompress(std::string_view text);
// The inverse; "" for "" or on any failure (logged as "ZipDecompress fail " + the reason),
// including an answer that would inflate past MaxUnzippedBytes. Bytes that are not UTF-8
// come back as U+FFFD.
std::string ZipDecompress(std::string_view text);
std::string StringToBase64String(std::string_view text);
// "" (and a logged error) for text that is not Base64. Bytes that are not UTF-8 come back as U+FFFD.
std::string Base64StringToString(std::string_view text);

}  // namespace NetWork::HelperFuncs
