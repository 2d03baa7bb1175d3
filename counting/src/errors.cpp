// SPDX-License-Identifier: MIT
// Error objects and the full-stop rule of the error box.
#include "quorvale/errors.h"

#include "quorvale/io_messages.h"

namespace quorvale {

EInOutError::EInOutError(quorvale::IoCode code, int systemError, std::string detail)
    : Exception(IoErrorText(code)),
      ioCode_(code),
      systemError_(systemError),
      detail_(std::move(detail)) {}

std::string WithFullStop(std::string_view text) {
  std::string shown(text);
  if (!shown.empty() && static_cast<unsigned char>(shown.back()) > '.') shown += '.';
  return shown;
}

}  // namespace quorvale
