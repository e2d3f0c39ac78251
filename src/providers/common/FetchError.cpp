// SPDX-License-Identifier: MIT
#include "FetchError.h"

QString description(const FetchError &error)
{
    return std::visit([](const auto &alternative) { return description(alternative); }, error);
}
