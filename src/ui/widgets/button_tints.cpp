/*
 * Looks up the fixed colours of a button tint, a set of four per tint.
 */
#include "ui/widgets/button_tints.h"

TintColors tint_colors(ButtonTint tint)
{
    switch (tint) {
    case ButtonTint::Orange:
        return {QColor("#FFD8A8"), QColor("#8E6129"), QColor("#E5BF90"), QColor("#E5BF90")};
    case ButtonTint::Grey:
        return {QColor("#EBEBEB"), QColor("#6B7280"), QColor("#D7D7D7"), QColor("#EBEBEB")};
    case ButtonTint::Green:
        return {QColor("#4FAF7A"), QColor("#FFFFFF"), QColor("#459E6E"), QColor("#459E6E")};
    case ButtonTint::Red:
        return {QColor("#FFA8A8"), QColor("#7C2D12"), QColor("#E59494"), QColor("#E59494")};
    case ButtonTint::LightBlue:
        break;
    }
    // LightBlue lands here, and so does a number cast to ButtonTint that matches no case above.
    return {QColor("#A0CFFF"), QColor("#1C4064"), QColor("#8CB7E6"), QColor("#8CB7E6")};
}
