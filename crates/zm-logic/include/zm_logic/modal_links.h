#pragma once

#include <string>
#include <string_view>

// The changelog's links to other dialogs, written "[label](modal:name)".
namespace zm_logic::modal_links {

// The HTML of a changelog with every well-formed modal link turned into
// <a href="#" class="changelog-modal-link" data-modal="name">label</a>: a
// non-empty label up to the first "]" after its "[", then "(modal:", a name of
// ASCII letters, digits, "-" and "_", and ")". Anything else stays as written.
// The label is copied unchanged (the HTML is escaped already). Linear in the
// text.
std::string rewrite_modal_links(std::string_view html);

}  // namespace zm_logic::modal_links
