// What a screen reader is told about the layer's parts.
#pragma once

// Gives form windows and labels their accessible interfaces; registers once
// however often called. The application does it as it starts.
void InstallAccessibility();
