// The stand-in of the suite's company-data library: start-up of the company context.
#include "xcompany/company.h"

#include <string>

#include "xb/function.h"
#include "xb/memvar.h"
#include "xb/value.h"

namespace suite {

void init_company() {
    struct Default {
        const char* name;
        xb::Value value;
    };
    const Default defaults[] = {
        {"p_przds", xb::Value(std::string(5, ' '))},
        {"p_zkld", xb::Value(std::string(3, ' '))},
        {"p_pdtnk", xb::Value(std::string(5, ' '))},
        {"p_nazwa_p", xb::Value("")},
        {"p_nazwa_z", xb::Value("")},
        {"qyr_data", xb::Value::date(xb::today_jd())},
    };
    for (const auto& d : defaults)
        if (!xb::var_exists(d.name)) xb::declare_public(d.name, d.value);
}

namespace {

xb::Value INI_FIRM(xb::Args&) {
    init_company();
    return {};
}

const xb::Registrar reg{{{"INI_FIRM", INI_FIRM}}};

}  // namespace
}  // namespace suite
