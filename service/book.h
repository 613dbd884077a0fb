// A large address book made in one go, for trying the program and its tests at scale.
#pragma once

#include "store.h"

#include <cstdint>

namespace svc {

struct SeededBook
{
    long long contacts = 0;
    long long mainGroups = 0, subGroups = 0;
};

// Adds `count` contacts to the account's book, with new main groups (one empty, one without sub
// groups) and sub groups (one empty), about 5 % outside any group and 5 % in a main group only;
// some names and memos null or empty, about 3 % repeated numbers and 3 % that are not mobile
// numbers. The same seed gives the same book.
SeededBook seedAddressBook(Store &store, long long accountId, long long count, uint32_t seed);

// Adds the groups and contacts of a book written as JSON, in order:
//   {"groups": [{"code": "G1", "name": "고객", "parent": null}, ...],
//    "contacts": [{"top": "G1", "mid": null, "name": "홍길동", "phone": "010-...", "memo1": null,
//                  "memo2": ""}, ...]}
// Every key but a contact's "phone" and a group's "code" and "name" may be left out or null.
// Throws std::runtime_error on anything else.
SeededBook addBook(Store &store, long long accountId, const Json &book);

} // namespace svc
