// Private to the layer: what a screen reader is told about the layer's parts.
#pragma once

// Gives form windows and labels their accessible interfaces; registers once
// however often called.
void InstallAccessibility();
