// The workshop panel's frame: construction, page registration, page switching, painting, the
// frame layout and the destructor.
#include "workshop/PatchWorkshopPanel.h"

#include "editor/EditorFont.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
constexpr const char* pageCaptions[workshopPageCount] = { "INSPIRE LAB", "PATCH DOCTOR", "LEARN", "SCENES", "PERFORM" };

// The three take helpers cut a strip off the area and shrink it in place, so the order of calls is
// the layout order. The size is limited to what remains: asking for 30 pixels when 8 are left
// gives 8, and a negative size gives an empty strip.
juce::Rectangle<int> takeTop(juce::Rectangle<int>& area, int n) { return area.removeFromTop(std::clamp(n, 0, area.getHeight())); }
juce::Rectangle<int> takeLeft(juce::Rectangle<int>& area, int n) { return area.removeFromLeft(std::clamp(n, 0, area.getWidth())); }
juce::Rectangle<int> takeBottom(juce::Rectangle<int>& area, int n)
{
    return area.removeFromBottom(std::clamp(n, 0, area.getHeight()));
}
} // namespace

PatchWorkshopPanel::PatchWorkshopPanel(MorvaProcessor& owner) : processor(owner)
{
    setName("Patch Workshop");
    content.setName("Workshop content");

    // The false keeps ownership with this panel. The content is a member, so a viewport that
    // deleted it would destroy it a second time.
    contentViewport.setViewedComponent(&content, false);
    contentViewport.setScrollBarsShown(true, false);
    contentViewport.setScrollBarThickness(12);
    addAndMakeVisible(contentViewport);

    titleLabel.setMinimumHorizontalScale(1.0f);
    titleLabel.setText("PATCH WORKSHOP", juce::dontSendNotification);
    titleLabel.setFont(editorFont(14.0f, true));
    addAndMakeVisible(titleLabel);

    for (int i = 0; i < workshopPageCount; ++i)
    {
        auto& tab = pageTabs[static_cast<std::size_t>(i)];
        tab.setButtonText(pageCaptions[i]);
        tab.setName(pageCaptions[i]);
        // The index is captured by value because the loop variable is gone by the time a tab is
        // clicked.
        tab.onClick = [this, i] { selectPage(i); };
        addAndMakeVisible(tab);
    }

    statusLabel.setFont(editorFont(12.0f));
    statusLabel.setMinimumHorizontalScale(1.0f);
    statusLabel.setColour(juce::Label::textColourId, juce::Colour(0xff9fdbbeu));
    addAndMakeVisible(statusLabel);

    workshopList.setRowHeight(48);
    workshopList.setColour(juce::ListBox::backgroundColourId, juce::Colour(0xff161c1du));
    // Added hidden, like the page controls; selectPage decides what becomes visible.
    content.addChildComponent(workshopList);

    // The page controls must be registered before selectPage runs below, since it shows and hides
    // just what it finds in pageControls.
    buildInspireLabControls();
    buildDoctorControls();
    buildLearnControls();
    buildScenesControls();
    buildPerformControls();

    refresh(true);
    selectPage(0);
    // An interval of 83 ms gives about twelve ticks a second.
    startTimer(83);
}

PatchWorkshopPanel::~PatchWorkshopPanel()
{
    // A macro or morph drag still open when the editor closes ends its host gesture here.
    processor.endHostGesturesRequested.store(true, std::memory_order_release);
    processor.consumeEndHostGesturesRequest();
}

// Registers a control with a page without taking ownership: pageControls keeps a bare pointer, so
// the component must live as long as the panel uses it. The control starts hidden, and a page
// number out of range goes to the nearest page.
void PatchWorkshopPanel::control(juce::Component& component, int page, const juce::String& name)
{
    component.setName(name);
    content.addChildComponent(component);
    pageControls[static_cast<std::size_t>(std::clamp(page, 0, workshopPageCount - 1))].push_back(&component);
}

void PatchWorkshopPanel::label(int page, const juce::String& text)
{
    auto caption = std::make_unique<juce::Label>();
    caption->setText(text, juce::dontSendNotification);
    caption->setFont(editorFont(12.0f));
    caption->setMinimumHorizontalScale(1.0f);
    caption->setColour(juce::Label::textColourId, juce::Colour(0xffdacdb9u));
    control(*caption, page, text);
    // The caption was registered by address just before. Moving the unique_ptr does not move the
    // label itself, so the pointer in pageControls stays valid.
    captions.push_back(std::move(caption));
}

void PatchWorkshopPanel::selectPage(int page)
{
    currentPage = std::clamp(page, 0, workshopPageCount - 1);
    for (int i = 0; i < workshopPageCount; ++i)
    {
        pageTabs[static_cast<std::size_t>(i)].setToggleState(i == currentPage, juce::dontSendNotification);
        for (auto* c : pageControls[static_cast<std::size_t>(i)])
            c->setVisible(i == currentPage);
    }
    // Three pages share this one list, with taller rows for PATCH DOCTOR. The row count and the
    // selection are therefore reset on each switch, because a row index from one page means
    // nothing on another.
    workshopList.setVisible(currentPage == inspireLabPage || currentPage == patchDoctorPage || currentPage == performPage);
    workshopList.setRowHeight(currentPage == patchDoctorPage ? 78 : 38);
    workshopList.updateContent();
    selectedMappingRow = -1;
    workshopList.deselectAllRows();
    contentViewport.setViewPosition(0, 0);
    // Empty lists clear the highlight of the page being left. This comes before the lesson call
    // below, so that clearing cannot undo what the new page shows.
    if (onHighlight)
        onHighlight({}, {});
    refresh(true);
    if (currentPage == learnPage)
        lesson(currentLesson);
    // The content height and the layout depend on the page, but the panel's own size has not
    // changed, so JUCE would not call this by itself.
    resized();
}

void PatchWorkshopPanel::setStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
    statusLabel.setTooltip(text);
}

void PatchWorkshopPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1b2223u));
    g.setColour(juce::Colour(0xff8a714fu));
    g.drawRect(getLocalBounds(), 1);
}

void PatchWorkshopPanel::resized()
{
    auto area = getLocalBounds();
    // The margins are 12 pixels at the sides and 8 at top and bottom; a panel smaller than its
    // margins gets a size of zero, not a negative one.
    area = juce::Rectangle<int>(area.getX() + 12, area.getY() + 8, std::max(area.getWidth() - 24, 0),
                                std::max(area.getHeight() - 16, 0));

    auto header = takeTop(area, 30);
    titleLabel.setBounds(takeLeft(header, 160));
    for (auto& tab : pageTabs)
    {
        // The title takes 160 pixels and the five tabs 116 each, 740 in all. With the side margins
        // the panel needs 764 pixels; below that the last tabs shrink first, down to nothing.
        const auto slot = takeLeft(header, 116);
        tab.setBounds(slot.getX() + 2, slot.getY(), std::max(slot.getWidth() - 4, 0), slot.getHeight());
    }
    takeTop(area, 8);

    statusLabel.setBounds(takeBottom(area, 24));
    takeBottom(area, 5);
    contentViewport.setBounds(area);

    const int minimumHeight = currentPage == performPage ? 330 : 230;
    // The 12 pixels taken off the width leave room for the vertical scroll bar. If the viewport is
    // lower than the page's minimum, the content keeps the minimum and scrolls: a 200 pixel
    // viewport on PERFORM still gets 330 pixels of content.
    content.setSize(std::max(area.getWidth() - 12, 0), std::max(contentViewport.getHeight(), minimumHeight));
    layoutPage(content.getLocalBounds());
}

} // namespace kelto::morva
