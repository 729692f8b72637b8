#include "window/sdl_host.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "art/icon.h"
#include "text/cp437.h"
#include "window/sdl_keys.h"
#include "window/wayland_probe.h"

// The old monitor showed 640 x 350 on a 4:3 tube.
constexpr int kAspectW = 4, kAspectH = 3;

ViewRect LetterboxRect(int window_w, int window_h) {
  window_w = std::max(window_w, 1);
  window_h = std::max(window_h, 1);
  int w = window_w, h = window_w * kAspectH / kAspectW;
  if (h > window_h) {
    h = window_h;
    w = window_h * kAspectW / kAspectH;
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  return {(window_w - w) / 2, (window_h - h) / 2, w, h};
}

void WindowToScreen(const ViewRect& view, int wx, int wy, int& x, int& y) {
  x = std::clamp(int(std::floor(double(wx - view.x) * kScreenWidth / view.w)), 0, kScreenWidth - 1);
  y = std::clamp(int(std::floor(double(wy - view.y) * kScreenHeight / view.h)), 0, kScreenHeight - 1);
}

std::string WindowTitle(const std::string& data_dir, const std::string& home) {
  std::string dir = data_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string h = home;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (!h.empty() && h != "/" && (dir == h || dir.rfind(h + "/", 0) == 0)) dir = '~' + dir.substr(h.size());
  return "MERVIK - " + dir;
}

WindowSize MinimumWindowSize(double pixels_per_unit) {
  const double r = std::max(pixels_per_unit, 1.0);
  return {int(std::ceil(kMinWindowWidth / r)), int(std::ceil(kMinWindowHeight / r))};
}

WindowSize UsableInUnits(WindowSize usable, double pixels_per_unit, WindowSize output_pixels) {
  const double r = std::max(pixels_per_unit, 1.0);
  // An area in units, times the pixels a unit has, is never more than the
  // output's pixels: one that is counts pixels already.
  if (r > 1.0 && output_pixels.w > 0 && usable.w * r > output_pixels.w * 1.01)
    return {int(usable.w / r), int(usable.h / r)};
  return usable;
}

WindowSize FirstWindowSize(int usable_w, int usable_h, double pixels_per_unit) {
  // Whole multiples of 4 x 3, so that the shape is exact, and no fewer
  // pixels than the smallest window has.
  const WindowSize least = MinimumWindowSize(pixels_per_unit);
  const int least_unit = (std::max(least.w, (least.h * kAspectW + kAspectH - 1) / kAspectH) + kAspectW - 1) / kAspectW;
  const int unit = std::min(usable_w * 85 / 100 / kAspectW, usable_h * 85 / 100 / kAspectH);
  const int u = std::max(unit, least_unit);
  return {u * kAspectW, u * kAspectH};
}

namespace {

constexpr int kBeepHz = 800;
constexpr int kBeepMs = 250;
constexpr int kBeepRate = 44100;

class SdlHost : public Host {
 public:
  SdlHost(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {
    WatchEndSignals();
    frame_.assign(size_t(kScreenWidth) * kScreenHeight, 0xFF000000u);
    CreateTextures();
    UpdateView();
    SDL_StartTextInput();
    Redraw();
  }

  ~SdlHost() override {
    if (audio_) SDL_CloseAudioDevice(audio_);
    DestroyTextures();
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  bool HasMouse() override { return true; }

  void Present(const uint8_t* pixels, const Rgb* palette) override {
    uint32_t argb[16];
    for (int i = 0; i < 16; ++i)
      argb[i] = 0xFF000000u | uint32_t(palette[i].r) << 16 | uint32_t(palette[i].g) << 8 | palette[i].b;
    for (size_t i = 0; i < frame_.size(); ++i) frame_[i] = argb[pixels[i] & 15];
    SDL_UpdateTexture(source_, nullptr, frame_.data(), kScreenWidth * 4);
    Redraw();
  }

  void Pump() override {
    // A poll loop asks for buttons, position and keys in a row; one look at
    // the window a millisecond is enough and keeps waiting cheap.
    const uint64_t now = Millis();
    if (now == last_pump_ms_) return;
    last_pump_ms_ = now;
    SDL_Event e;
    while (SDL_PollEvent(&e)) Handle(e);
  }

  bool NextKey(std::string& key) override { return input_.NextKey(key); }
  bool NextRequest(DesktopRequest& r) override { return input_.NextRequest(r); }

  EndRequest TakeEndRequest() override {
    if (TakeEndSignal()) return EndRequest::kSignal;
    if (!close_requested_) return EndRequest::kNone;
    close_requested_ = false;
    return EndRequest::kClose;
  }

  void SetClipboard(const std::string& utf8) override { SDL_SetClipboardText(utf8.c_str()); }

  int MouseButtons() override {
    // A press and release that came between two polls still count once.
    int b = buttons_ | latched_;
    latched_ = 0;
    return b;
  }
  int MouseX() override { return mouse_x_; }
  int MouseY() override { return mouse_y_; }
  void SetPointerVisible(bool visible) override { want_pointer_ = visible; }

  void PollWait() override {
    // A loop that waits for the release polls only the buttons: let it wait
    // for the window instead of spinning.
    if (!buttons_ || latched_) return;
    ApplyPointer();
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 1)) Handle(e);
  }

  void Idle(int max_ms) override {
    ApplyPointer();
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, std::max(max_ms, 1))) {
      Handle(e);
      last_pump_ms_ = kNever;
      Pump();
    } else {
      last_pump_ms_ = Millis();  // the wait has just looked at the window
    }
  }

  void Pause(int ms) override {
    ApplyPointer();
    const uint64_t end = Millis() + uint64_t(std::max(ms, 0));
    for (uint64_t now = Millis(); now < end; now = Millis()) {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, int(end - now))) Handle(e);
    }
    last_pump_ms_ = kNever;
    Pump();
  }

  uint64_t Millis() override {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now() - start_).count());
  }
  std::time_t Now() override { return std::time(nullptr); }

  void Beep() override {
    if (!OpenAudio()) return;
    // Beeps in a row do not pile up behind each other.
    if (SDL_GetQueuedAudioSize(audio_) > 0) SDL_ClearQueuedAudio(audio_);
    const int samples = audio_rate_ * kBeepMs / 1000;
    const int half_period = std::max(1, audio_rate_ / (2 * kBeepHz));
    std::vector<int16_t> wave(size_t(samples) * audio_channels_);
    for (int i = 0; i < samples; ++i)
      for (int c = 0; c < audio_channels_; ++c)
        wave[size_t(i) * audio_channels_ + c] = (i / half_period) % 2 ? 4000 : -4000;
    SDL_QueueAudio(audio_, wave.data(), Uint32(wave.size() * sizeof(int16_t)));
    SDL_PauseAudioDevice(audio_, 0);
  }

  void PrintLine(const std::string& line) override { printer_.Line(line); }
  void PrintEnd(const PrintJobEnd& end) override { printer_.End(end); }

 private:
  void CreateTextures() {
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                kScreenWidth, kScreenHeight);
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    SDL_UpdateTexture(source_, nullptr, frame_.data(), kScreenWidth * 4);
    prescaled_ = nullptr;
    prescale_x_ = prescale_y_ = 0;
  }

  void DestroyTextures() {
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    if (source_) SDL_DestroyTexture(source_);
    prescaled_ = source_ = nullptr;
  }

  // The view in renderer pixels, and the integer factors of the crisp
  // nearest-neighbour stage: the next whole multiple at or above the view,
  // which the smooth stage then scales down to the view.
  void UpdateView() {
    int out_w = 0, out_h = 0, win_w = 0, win_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    SDL_GetWindowSize(window_, &win_w, &win_h);
    output_w_ = out_w;
    output_h_ = out_h;
    view_ = LetterboxRect(out_w, out_h);
    pixel_scale_x_ = win_w > 0 ? double(out_w) / win_w : 1.0;
    pixel_scale_y_ = win_h > 0 ? double(out_h) / win_h : 1.0;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    int max_w = info.max_texture_width > 0 ? info.max_texture_width : 4096;
    int max_h = info.max_texture_height > 0 ? info.max_texture_height : 4096;
    int fx = std::clamp((view_.w + kScreenWidth - 1) / kScreenWidth, 1, std::max(1, max_w / kScreenWidth));
    int fy = std::clamp((view_.h + kScreenHeight - 1) / kScreenHeight, 1, std::max(1, max_h / kScreenHeight));
    if (fx == prescale_x_ && fy == prescale_y_ && prescaled_) return;
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                   kScreenWidth * fx, kScreenHeight * fy);
    if (prescaled_) SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
    prescale_x_ = fx;
    prescale_y_ = fy;
  }

  void Redraw() {
    // A new scale of the output changes the pixels, not always the size.
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    if (out_w != output_w_ || out_h != output_h_) UpdateView();
    SDL_Rect dest{view_.x, view_.y, view_.w, view_.h};
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (prescaled_ && SDL_SetRenderTarget(renderer_, prescaled_) == 0) {
      SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderCopy(renderer_, prescaled_, nullptr, &dest);
    } else {
      // No render targets: one smooth-less stage still keeps the shape.
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderCopy(renderer_, source_, nullptr, &dest);
    }
    SDL_RenderPresent(renderer_);
  }

  void ApplyPointer() {
    if (want_pointer_ == shown_pointer_) return;
    SDL_ShowCursor(want_pointer_ ? SDL_ENABLE : SDL_DISABLE);
    shown_pointer_ = want_pointer_;
  }

  void MoveTo(int wx, int wy) {
    WindowToScreen(view_, int(wx * pixel_scale_x_), int(wy * pixel_scale_y_), mouse_x_, mouse_y_);
  }

  static int ButtonBit(uint8_t button) {
    return button == SDL_BUTTON_LEFT ? 1 : button == SDL_BUTTON_RIGHT ? 2 : 0;
  }

  // SDL hands out its own copy of the text.
  void PushPaste(char* text) {
    if (text && *text) input_.PushRequest({DesktopRequest::kPaste, text});
    SDL_free(text);
  }

  void ToggleFullscreen() {
    const bool on = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, on ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  void OnKeyDown(const SDL_KeyboardEvent& k) {
    key_mod_ = k.keysym.mod;
    switch (DesktopKeyForSdl(k.keysym.sym, k.keysym.mod)) {
      case DesktopKey::kFullscreen:
        if (!k.repeat) ToggleFullscreen();
        return;
      case DesktopKey::kPaste:
        if (!k.repeat) PushPaste(SDL_GetClipboardText());
        return;
      case DesktopKey::kCopy:
        if (!k.repeat) input_.PushRequest({DesktopRequest::kCopy, {}});
        return;
      case DesktopKey::kNone: break;
    }
    std::string pc = PcKeyForSdl(k.keysym.sym, k.keysym.mod);
    if (!pc.empty()) input_.PushKey(pc);
  }

  void Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        // The program ends in order at its next wait (or asks first).
        close_requested_ = true;
        break;
      case SDL_KEYDOWN: OnKeyDown(e.key); break;
      case SDL_KEYUP: key_mod_ = e.key.keysym.mod; break;
      case SDL_TEXTINPUT:
        if (TextInputWanted(key_mod_))
          for (char c : TypedCp437(e.text.text)) input_.PushKey(std::string(1, c));
        break;
      case SDL_MOUSEMOTION: MoveTo(e.motion.x, e.motion.y); break;
      case SDL_MOUSEBUTTONDOWN:
        MoveTo(e.button.x, e.button.y);
        buttons_ |= ButtonBit(e.button.button);
        latched_ |= ButtonBit(e.button.button);
#if SDL_VERSION_ATLEAST(2, 26, 0)
        // The middle button pastes the selection, where the desktop has one.
        if (e.button.button == SDL_BUTTON_MIDDLE && SDL_HasPrimarySelectionText())
          PushPaste(SDL_GetPrimarySelectionText());
#endif
        break;
      case SDL_MOUSEBUTTONUP:
        MoveTo(e.button.x, e.button.y);
        buttons_ &= ~ButtonBit(e.button.button);
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            UpdateView();
            Redraw();
            break;
          case SDL_WINDOWEVENT_EXPOSED: Redraw(); break;
          // On Wayland the frame (libdecor's title bar, drawn anew as the
          // window turns active or not) shows only with the window's next
          // picture: without one it is gone.
          case SDL_WINDOWEVENT_FOCUS_GAINED: Redraw(); break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            buttons_ = 0;
            key_mod_ = 0;
            Redraw();
            break;
          // Another output may have another scale.
          case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            UpdateView();
            Redraw();
            break;
          default: break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
        Redraw();
        break;
      case SDL_RENDER_DEVICE_RESET:
        DestroyTextures();
        CreateTextures();
        UpdateView();
        Redraw();
        break;
      default: break;
    }
  }

  bool OpenAudio() {
    if (audio_) return true;
    if (audio_failed_) return false;
    audio_failed_ = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = kBeepRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                 SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (!audio_) return false;
    audio_rate_ = have.freq > 0 ? have.freq : kBeepRate;
    audio_channels_ = have.channels > 0 ? have.channels : 1;
    audio_failed_ = false;
    return true;
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* source_ = nullptr;     // 640 x 350
  SDL_Texture* prescaled_ = nullptr;  // whole multiples, nearest neighbour
  int prescale_x_ = 0, prescale_y_ = 0;
  ViewRect view_{0, 0, kScreenWidth, kScreenHeight};
  int output_w_ = 0, output_h_ = 0;  // the renderer's pixels the view is for
  double pixel_scale_x_ = 1.0, pixel_scale_y_ = 1.0;
  std::vector<uint32_t> frame_;

  static constexpr uint64_t kNever = ~uint64_t(0);
  uint64_t last_pump_ms_ = kNever;
  InputQueue input_;
  bool close_requested_ = false;
  uint16_t key_mod_ = 0;
  int buttons_ = 0, latched_ = 0;
  int mouse_x_ = 0, mouse_y_ = 0;
  bool want_pointer_ = false, shown_pointer_ = true;

  SDL_AudioDeviceID audio_ = 0;
  bool audio_failed_ = false;
  int audio_rate_ = kBeepRate, audio_channels_ = 1;

  PrinterSink printer_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

namespace {

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The drivers to try in turn: those SDL_VIDEODRIVER names, else native
// Wayland where WAYLAND_DISPLAY is set, then X11 where DISPLAY is set.
std::vector<std::string> VideoDrivers() {
  std::vector<std::string> drivers;
  const std::string named = EnvValue("SDL_VIDEODRIVER");
  if (!named.empty()) {
    size_t at = 0;
    for (size_t comma; at <= named.size(); at = comma + 1) {
      comma = named.find(',', at);
      if (comma == std::string::npos) comma = named.size();
      std::string driver = named.substr(at, comma - at);
      // SDL takes the names in any case.
      for (char& c : driver) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (!driver.empty()) drivers.push_back(driver);
    }
    return drivers;
  }
  if (!EnvValue("WAYLAND_DISPLAY").empty()) drivers.push_back("wayland");
  if (!EnvValue("DISPLAY").empty()) drivers.push_back("x11");
  return drivers;
}

// "x11 not available (DISPLAY=:1)", with SDL's reason when it says more.
std::string NotAvailable(const std::string& driver, const std::string& reason) {
  std::string text = driver + " not available";
  if (driver == "wayland") text += " (WAYLAND_DISPLAY=" + WaylandDisplayName() + ")";
  if (driver == "x11") text += " (DISPLAY=" + EnvValue("DISPLAY") + ")";
  if (!reason.empty() && reason != driver + " not available") text += ": " + reason;
  return text;
}

}  // namespace

bool OpenDisplay(std::string& why) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  SDL_SetHint(SDL_HINT_APP_NAME, "MERVIK");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // SIGTERM and SIGINT must not become a close request that may ask.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The desktop finds the window's menu entry and icon by this name (Wayland
  // has no window icon of its own): the desktop entry's, not the binary's.
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", "mervik", 0);
  setenv("SDL_VIDEO_X11_WMCLASS", "mervik", 0);
  // Without a desktop display SDL would fall back to its offscreen driver
  // and run unseen: only X11 and Wayland count, unless a driver is named.
  const std::vector<std::string> drivers = VideoDrivers();
  if (drivers.empty()) {
    why = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  std::string tried;
  for (const std::string& driver : drivers) {
    std::string reason;
    // SDL 2.26 crashes inside SDL_Init on a compositor without a seat.
    if (driver == "wayland" && !WaylandUsable(reason)) {
      tried += (tried.empty() ? "" : "; ") + NotAvailable(driver, reason);
      continue;
    }
    // One driver at a time, so that each failure can be named; the hint
    // overrides SDL_VIDEODRIVER, which named this one among the others.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    tried += (tried.empty() ? "" : "; ") + NotAvailable(driver, SDL_GetError());
  }
  why = "no display: " + tried;
  return false;
}

namespace {

// A hidden window of this size with its renderer; false with the reason.
bool CreateWindowAndRenderer(const std::string& title, WindowSize size, SDL_Window*& window,
                             SDL_Renderer*& renderer, std::string& why) {
  window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!window) {
    why = SDL_GetError();
    return false;
  }
  const int icon_size = 64;
  std::vector<uint8_t> icon = IconRgba(icon_size);
  if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), icon_size, icon_size, 32,
                                                          icon_size * 4, SDL_PIXELFORMAT_RGBA32)) {
    SDL_SetWindowIcon(window, s);
    SDL_FreeSurface(s);
  }
  renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    why = SDL_GetError();
    SDL_DestroyWindow(window);
    return false;
  }
  return true;
}

// Pixels to a window unit: 2 on a Wayland output of scale 2, else 1.
double PixelsPerUnit(SDL_Window* window, SDL_Renderer* renderer) {
  int win_w = 0, win_h = 0, out_w = 0, out_h = 0;
  SDL_GetWindowSize(window, &win_w, &win_h);
  SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
  return win_w > 0 && out_w > win_w ? double(out_w) / win_w : 1.0;
}

}  // namespace

std::unique_ptr<Host> MakeSdlHost(const std::string& title, std::string& why) {
  if (!OpenDisplay(why)) return nullptr;
  // The usable area comes in the units windows are sized in: pixels on X11,
  // the desktop's logical units on Wayland (half as many at scale 2).
  SDL_Rect usable{0, 0, 0, 0};
  const bool known = SDL_GetDisplayUsableBounds(0, &usable) == 0;
  SDL_DisplayMode largest{};  // the modes come largest first: the output's pixels
  const bool have_mode = SDL_GetDisplayMode(0, 0, &largest) == 0;
  auto first_size = [&](double pixels_per_unit) {
    if (!known) return MinimumWindowSize(pixels_per_unit);
    const WindowSize area = UsableInUnits({usable.w, usable.h}, pixels_per_unit,
                                          have_mode ? WindowSize{largest.w, largest.h} : WindowSize{0, 0});
    return FirstWindowSize(area.w, area.h, pixels_per_unit);
  };
  WindowSize size = first_size(1.0);
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  if (!CreateWindowAndRenderer(title, size, window, renderer, why)) {
    SDL_Quit();
    return nullptr;
  }
  // A HiDPI desktop gives the window more pixels than units, and the
  // smallest window is 640 x 480 pixels, not units. The window is made anew
  // in its size: a hidden Wayland window resized is still shown first in
  // the size it was made with.
  const double pixels_per_unit = PixelsPerUnit(window, renderer);
  if (pixels_per_unit > 1.0 && (first_size(pixels_per_unit).w != size.w)) {
    size = first_size(pixels_per_unit);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    if (!CreateWindowAndRenderer(title, size, window, renderer, why)) {
      SDL_Quit();
      return nullptr;
    }
  }
  // After the renderer: making one may create the window anew, without
  // the size hints it had. Shown only now, so that the desktop sees one
  // window, not a first one that vanishes at once.
  const WindowSize least = MinimumWindowSize(pixels_per_unit);
  SDL_SetWindowMinimumSize(window, least.w, least.h);
  SDL_ShowWindow(window);
  return std::make_unique<SdlHost>(window, renderer);
}
