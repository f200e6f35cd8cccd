// The names the result objects of the store layer give their own members
// and operations (store/tmysql.cpp), lower case: a column of the message
// table named like one of them must not end a client.
#pragma once

#include <array>

namespace testing_support {

// clang-format off
inline constexpr std::array kLayerNames = {
    // the result's members, and the single-table result's
    "nsocket", "nresulthandle", "cquery", "nnumrows", "ncurrow", "lbof", "leof", "lfieldasdata", "arow",
    "nnumfields", "afieldstruct", "lerror", "ctable", "aoldvalue",
    // a row's
    "adirty", "aorivalue",
    // the operations, and the single-table result's
    "new", "destroy", "end", "refresh", "getrow", "skip", "bof", "eof", "recno", "lastrec", "gotop", "gobottom",
    "goto", "fcount", "neterr", "error", "fieldname", "fieldpos", "fieldget", "fieldlen", "fielddec", "fieldtype",
    "update", "save", "delete", "append", "getblankrow", "setblankrow", "blank", "fieldput", "makeprimarykeywhere",
};
// clang-format on

}  // namespace testing_support
