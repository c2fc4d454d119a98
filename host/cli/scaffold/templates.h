// The files of a new module project, as `qnhost new` writes them before its substitutions
// (@NAME@, @ID@, @VENDOR@, ...). The texts come from the templates in this folder,
// built into qnhost.
#pragma once

#include <span>
#include <string_view>

namespace qnhost::scaffold {

struct Template {
    std::string_view path;  // relative to the project folder; may hold @NAME@
    std::string_view kind;  // the kind of module it is for (--template); empty: every kind
    std::string_view text;
};

std::span<const Template> templates();

}  // namespace qnhost::scaffold
