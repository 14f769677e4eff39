// The unpacking through libzip, once the check has passed the archive: libzip's entries compared
// with the checked ones, judged as names, and written into the folder, each write taken back
// when the call fails.
#pragma once

#include <string>
#include <vector>

#include "zipextract/BudgetedSource.hpp"
#include "zipextract/Records.hpp"

namespace zipextract {

// Unpacks the entries that the check passed (`checked`, in the directory's order) into the folder
// `root` ("/" at its end), libzip reading the archive through `source`; calls `on_extract_entry`
// as zip_extract does. Returns one of the results of zip_extract; whenever it is not 0, nothing
// written stays. Once a read passes the budget the archive is refused, whatever libzip made of
// the failed read: it may take it for a directory it cannot use and open another one.
int UnpackChecked(BudgetedSource* source, const std::vector<Header>& checked, const std::string& root, int (*on_extract_entry)(const char*, void*),
                  void* arg);

}  // namespace zipextract
