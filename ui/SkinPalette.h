#pragma once

class QPalette;

// The colours that go with the skin: a dark palette for the Fusion style, so that standard
// widgets, the system colour table and the skinned controls share one look.
QPalette SkinPalette();

// Sets the Fusion style and the skin palette on the running application.
void ApplySkinPalette();
