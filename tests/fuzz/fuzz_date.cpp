// The target-date reader, the day count and the unit conversion.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/count_unit.h"
#include "app/request.h"
#include "app/target_date.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The day count's error line for dates beyond 32 bits is not looked at.
    if (freopen("/dev/null", "wb", stdout) == nullptr) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    // Four bytes choose the start date and the unit; the rest is the command.
    Request request;
    request.startLocal.tm_year = 100 + data[0] % 60;
    request.startLocal.tm_mon = data[1] % 12;
    request.startLocal.tm_mday = 1 + data[2] % 31;
    request.unit = static_cast<CountUnit>(data[3] % 4);
    std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
    request.commandText = text.c_str();

    const bool dateValid = ReadTargetDate(&request);
    if (dateValid) {
        if (request.targetMonth < 1 || request.targetMonth > 12 || request.targetDay < 1 || request.targetDay > 31) {
            abort();
        }
    }
    CountDays(&request);
    // Starts lie in 2000-2059 and valid targets in 2005-2035 or the start's
    // next year: never more than about 60 years apart.
    if (dateValid && (request.value < -22000 || request.value > 22000)) {
        abort();
    }
    ConvertToUnit(&request);
    if (request.unit != CountUnit::Days && request.value < 0) {
        abort();
    }
    return 0;
}
