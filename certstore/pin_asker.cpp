/*
 * Keeps one PinAsker for the whole process, handed out as a shared pointer so that a caller's copy
 * survives a replacement.
 */
#include "certstore/pin_asker.h"

#include <utility>

#include "base/process_wide.h"

namespace certstore {
namespace {

base::ProcessWide<std::shared_ptr<PinAsker>> g_asker;

}  // namespace

std::shared_ptr<PinAsker> SetPinAsker(std::shared_ptr<PinAsker> asker) { return g_asker.Exchange(std::move(asker)); }

std::shared_ptr<PinAsker> CurrentPinAsker() { return g_asker.Get(); }

}  // namespace certstore
