// zuipicture.h: ZUIPicture, an image file shown through a texture.
#pragma once

#include "zuipanel.h"

// A picture; the file, its texture and sizes are properties.
class ZUIPicture : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUIPicture)
    ZUIPicture(const char* className, const char* superName) : ZUIPanel(className, superName) {}
    ZUIPicture(const ZUIPicture&) = default;

    void render() override;
    int layoutQueryNonContainer(float maxW, float maxH, float refW, float refH, float& outW, float& outH,
                                int query) override;
    // Loads "filename" into a texture when it differs from the file loaded last.
    void cachePicture();

    static ZUIPicture templateCopy;
};
