// Everything a binding file needs. See README.md in this folder.
#pragma once

#include "bindings/util/borrow.hpp"
#include "bindings/util/call.hpp"
#include "bindings/util/convert.hpp"
#include "bindings/util/instance.hpp"
#include "bindings/util/klass.hpp"
#include "bindings/util/py.hpp"
#include "bindings/util/signature.hpp"
#include "bindings/util/submodule.hpp"
#include "bindings/util/to_py.hpp"
