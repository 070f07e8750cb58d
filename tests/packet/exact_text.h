// Values held exactly (no terminating zero), as the XML value parsers meet
// them, with their length in the parsers' own type.
#pragma once
#include <cstdint>

#include "tests/packet/xml_text_buffer.h"

using packet_test::ExactText;

inline int32_t Length(const ExactText& text) { return static_cast<int32_t>(text.size); }
