// A Dear ImGui context without a window for the mod screens' widget tests:
// the font atlas built, frames drawn into one full-screen window at (0, 0),
// the pointer and typed text fed through the IO record.
#pragma once
#include <imgui.h>

#include <functional>
#include <string>

struct Ui {
    explicit Ui(float width = 800, float height = 600)
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60;
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    ~Ui() { ImGui::DestroyContext(); }

    // One frame with body inside a full-screen window at (0, 0).
    void frame(const std::function<void()>& body)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
        ImGui::Render();
    }
    // A press and a release at (x, y), each a frame, then one still frame.
    void click(float x, float y, const std::function<void()>& body)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = true;
        frame(body);
        io.MouseDown[0] = false;
        frame(body);
        frame(body);
    }
    void type(const std::string& text, const std::function<void()>& body)
    {
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
        frame(body);
        frame(body);
    }
};
