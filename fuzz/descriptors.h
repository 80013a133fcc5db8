// The process's open descriptors, counted so the harness sees one that an
// input left open after the link let go of everything it held.
#pragma once

namespace quorvel::fuzz {

int OpenDescriptors();

}  // namespace quorvel::fuzz
