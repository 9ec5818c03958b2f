// The generator evaluated as written: every component of every section is
// formed and handed to add_component, with its label.  Slow at high orders;
// the shipped generator must make exactly the same calls that count.
#pragma once

void reference_generate_components();
