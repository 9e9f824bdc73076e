#pragma once

#include <string>

// The program's numbered texts (ids 1000 to 3020, the verification's and the laboratory's 4000 to
// 4699; the register of standards, the record's administrative facts and the Fund's export 4500
// to 4599), UTF-8. An id without a text gives the empty text.
const std::string& ResString(int id);
