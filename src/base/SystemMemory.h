// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's physical memory, asked of the operating system (one file per system).
#pragma once

// Bytes of physical memory, or 0 when the system does not say.
long long PhysicalMemoryBytes();
