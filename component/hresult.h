#pragma once
// Result codes of the component runtime: 32-bit values, negative for
// failures, with the standard numbering so that codes read the same in
// traces and messages as on other platforms.

#include <cstdint>
#include <string>

namespace component {

using HRESULT = std::int32_t;

constexpr HRESULT HresultFromBits(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_UNEXPECTED = HresultFromBits(0x8000FFFF);
inline constexpr HRESULT E_NOINTERFACE = HresultFromBits(0x80004002);
inline constexpr HRESULT E_POINTER = HresultFromBits(0x80004003);
inline constexpr HRESULT E_FAIL = HresultFromBits(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = HresultFromBits(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = HresultFromBits(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = HresultFromBits(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HresultFromBits(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HresultFromBits(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = HresultFromBits(0x80040150);
inline constexpr HRESULT REGDB_E_INVALIDVALUE = HresultFromBits(0x80040153);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HresultFromBits(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = HresultFromBits(0x800401F0);

// System error numbers that the runtime turns into results.
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_MOD_NOT_FOUND = 126;
inline constexpr std::uint32_t ERROR_PROC_NOT_FOUND = 127;
inline constexpr std::uint32_t ERROR_BAD_EXE_FORMAT = 193;
inline constexpr std::uint32_t ERROR_CANCELLED = 1223;

// The result form of a system error number (facility 7); 0 stays success.
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t code) {
    return code == 0 ? S_OK : HresultFromBits((code & 0xFFFFu) | 0x80070000u);
}

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// "0x80004005": the form in which results appear in traces and messages.
std::string FormatHresult(HRESULT hr);

}  // namespace component
