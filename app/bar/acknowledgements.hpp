// The acknowledgements: a Markdown document carried in the program, turned
// into the plain wrapped lines of the kit's text window with its links kept.
//
//   bar->activeModal = newAcknowledgementsModal(bar->openURL);
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kovui/text_modal.hpp"

namespace tarvo {

// The document itself (Markdown, hard-wrapped).
[[nodiscard]] std::string_view acknowledgementsDocument();

// The document as text-window lines: "# " heading, "## " entry heads, entry
// texts and paragraphs re-wrapped at 66 characters, an empty line after each
// block and none at the end.
[[nodiscard]] std::string acknowledgementsModalText(std::string_view markdown);

// One block's inline clean-up: links whose label hides where they lead get
// the address in the label, emphasis loses its asterisks, dashes, curly
// quotes and the accented letters become ASCII, white space becomes single blanks.
[[nodiscard]] std::string ackPlain(std::string_view text);

// The "ACKNOWLEDGEMENTS" window, fixed height, its links opened by openURL.
[[nodiscard]] std::unique_ptr<kovui::TextModal> newAcknowledgementsModal(std::function<void(std::string_view)> openURL);

}  // namespace tarvo
