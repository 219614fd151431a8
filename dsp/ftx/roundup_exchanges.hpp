/*
 * Declares the exchange list that message packing and unpacking share.
 */
#pragma once

#include <array>
#include <string_view>

namespace kvn::dsp::ftx {

extern const std::array<std::string_view, 171> kRoundupExchanges;

}  // namespace kvn::dsp::ftx
