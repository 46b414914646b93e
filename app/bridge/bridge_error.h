#pragma once
// The JSON type of the bridge and the error kind of a call the page made wrongly (unknown
// operation, wrong number or kind of arguments). Such errors fail the page's call.

#include <nlohmann/json.hpp>

#include "base/errors.h"

namespace carrowen::app {

using Json = nlohmann::ordered_json;  // result records keep the order of their keys

class BridgeError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "BridgeError"; }
};

}  // namespace carrowen::app
